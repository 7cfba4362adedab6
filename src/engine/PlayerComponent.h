#pragma once

#include "engine/IProcessor.h"
#include "ui/widgets/TbButton.h"
#include "ui/widgets/TbKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class AudioEngine;

// The transport strip (PLAY, "A", "B", volume) and the engine's playback source: each device
// block it copies or resamples the playing buffer at the play position and applies the volume.
class PlayerComponent : public juce::Component,
                        public TbKnobListener,
                        public TbButtonListener
{
public:
    enum PlayState
    {
        stopped = 0,
        playing = 1,
        paused = 2
    };

    PlayerComponent();
    ~PlayerComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override {}

    // [audio thread] Clears the outputs and writes the playing track into them. Allocates
    // nothing; the only wait is on `lock`, which the message thread holds for a few assignments.
    void renderBlock (const float* const* inputs, int numInputs,
                      float* const* outputs, int numOutputs, int numSamples) noexcept;

    // [message thread] Plays another buffer from the same point in time.
    void setSource (std::shared_ptr<juce::AudioBuffer<float>> newBuffer, double sampleRate);
    // [message thread] Marks sourceButton or processedButton as the active one.
    void showActiveSource (TbButton* button);
    // [message thread] Stopped, no buffer, position 0, all buttons off and disabled.
    void resetForNewFile();
    // [message thread] A position write from the scene (seek).
    void setPosition (double newPosition);

    // [message thread] Where the sound heard now was read: `position` less the live chain's
    // latency while the chain plays, so the playheads show what is heard.
    double heardPosition() const;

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
    std::atomic<int> playState { stopped };
    // Written only on the message thread under `lock`; the audio thread reads it under `lock`.
    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    std::atomic<bool> loopSelection { false };
    std::atomic<double> selectionStart { 0.0 };
    std::atomic<double> selectionEnd { 0.0 };
    std::atomic<int> blockCounter { 0 };
    std::atomic<int> lastShownBlockCounter { 0 };
    std::atomic<float> volume { 1.0f };
    // Changed only under `lock`; atomic so the scene may read it for drawing without it.
    std::atomic<double> position { 0.0 };
    double bufferSampleRate = 44100.0;
    // Whether the buffer playing is the processor's processed one ("B" in process mode).
    std::atomic<bool> playingProcessed { false };
    std::shared_ptr<AudioEngine> engine;
    std::mutex lock;

    // Set by the scene: its feedback area's message (text, corner) and its waveform highlight.
    std::function<void (const juce::String&, int)> showMessage;
    std::function<void()> updateWaveformHighlight;

private:
    void playAction();
    void notifyHighlight();
    void message (const juce::String& text, int corner);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayerComponent)
};
