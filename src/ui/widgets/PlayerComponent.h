#pragma once

#include "engine/IProcessor.h"
#include "engine/PlaybackSource.h"
#include "ui/widgets/TbButton.h"
#include "ui/widgets/TbKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

class AudioEngine;

// The transport strip (PLAY, "A", "B", "REF", volume). It owns the engine's playback source and
// decides what it plays: the source or processed buffer, the source through the live chain, or
// the reference track.
class PlayerComponent : public juce::Component,
                        public TbKnobListener,
                        public TbButtonListener
{
public:
    using PlayState = PlaybackSource::PlayState;
    static constexpr PlayState stopped = PlaybackSource::stopped;
    static constexpr PlayState playing = PlaybackSource::playing;
    static constexpr PlayState paused = PlaybackSource::paused;

    PlayerComponent();
    ~PlayerComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override {}

    // [message thread] Plays another buffer from the same point in time.
    void setSource (std::shared_ptr<juce::AudioBuffer<float>> newBuffer, double sampleRate);
    enum class Side
    {
        source,   // "A": the track as loaded
        processed, // "B": the master
        reference  // "REF": the reference track
    };
    // [message thread] Process mode's A/B: plays that buffer of the processor from the same
    // point in time and shows its button as the active one.
    void switchTo (Side side);

    // [message thread] The reference track "REF" plays (nullptr: none; REF is then disabled) and
    // its integrated loudness, which MATCH brings to the level of A and B.
    void setReference (std::shared_ptr<juce::AudioBuffer<float>> buffer, double sampleRate, float integratedLufs);

    // [message thread] Marks sourceButton, processedButton or referenceButton as the active one.
    void showActiveSource (TbButton* button);
    // [message thread] Stopped, no buffer, position 0, all buttons off and disabled.
    void resetForNewFile();
    // [message thread] Stopped where it is; the buffer and position stay.
    void stop();
    // [message thread] A seek from the waveform, in frames of the buffer; the playheads follow.
    void seek (double newPosition);
    // [message thread] Whether `b` is the buffer being played.
    bool plays (const std::shared_ptr<juce::AudioBuffer<float>>& b) const noexcept { return b == playback.buffer; }

    // [message thread] Where the sound heard now was read: the play position less the live
    // chain's latency while the chain plays, so the playheads show what is heard.
    double heardPosition() const;
    // [message thread] True once per change of the rendered-block count: time to move the playheads.
    bool takeNewBlocks();
    // [message thread] The rate the engine's device runs at (44100 before any device).
    double deviceSampleRate() const;

    // [message thread] The player's side of the scene's mode switches.
    void enterRealtimeMode();
    void enterProcessMode();

    void buttonClicked (TbButton* button) override;
    void knobValueChanged (TbKnob* knob) override;

    std::shared_ptr<IProcessor> processor;
    TbKnob volumeKnob { 0.6f };
    TbButton playButton;
    TbButton sourceButton;
    TbButton processedButton;
    TbButton referenceButton;
    // What the audio engine renders each device block.
    PlaybackSource playback;
    // The rendered-block count when the playheads last moved.
    int lastShownBlockCounter = 0;
    std::shared_ptr<AudioEngine> engine;

    // Set by the scene: its feedback message (text, and the widget it is about) and its
    // waveform highlight.
    std::function<void (const juce::String&, const juce::Component*)> showMessage;
    std::function<void()> updateWaveformHighlight;

private:
    void playAction();
    void notifyHighlight();
    void message (const juce::String& text, const juce::Component& about);

    std::shared_ptr<juce::AudioBuffer<float>> reference;
    double referenceRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerComponent)
};
