#pragma once

#include "dsp/BandLimitedResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <mutex>

// What the audio engine plays: one buffer, a play position in its frames, an optional loop and
// a volume. The audio thread renders from it under `lock`; the message thread changes the
// buffer and the position under the same lock, for a few assignments only.
class PlaybackSource
{
public:
    enum PlayState
    {
        stopped = 0,
        playing = 1,
        paused = 2
    };

    // [message thread] The device's rate and largest block: builds the band-limited converter
    // from the buffer's rate to the device's (again whenever a buffer of another rate comes).
    void prepare (double deviceRate, int maxBlockSize);

    // [audio thread] Clears the outputs and writes the playing buffer into them, converted from
    // its rate to deviceRate by the converter prepare() built (silence if it was built for
    // another device rate). At the end the position goes back to 0 (the track loops); a jump
    // (a seek, a loop, the end) starts the converter on a fresh stream there. Allocates nothing;
    // the only wait is on `lock`.
    void renderBlock (float* const* outputs, int numOutputs, int numSamples, double deviceRate) noexcept;

    // [message thread] Plays another buffer from the same point in time.
    void setSource (std::shared_ptr<juce::AudioBuffer<float>> newBuffer, double sampleRate);
    // [message thread] Stopped, no buffer, position 0.
    void clear();
    // [message thread] A seek, in frames of the buffer.
    void setPosition (double newPosition);
    // [message thread] Playback confined to [start, end], fractions of the buffer's length.
    void loopBetween (double start, double end);
    void stopLooping() { loopSelection = false; }

    bool isPlaying() const noexcept { return playState.load() == playing; }
    // The buffer's length in frames; 0 without one. Message thread (the only writer of `buffer`).
    int length() const noexcept { return buffer != nullptr ? buffer->getNumSamples() : 0; }

    std::atomic<int> playState { stopped };
    // Written only on the message thread under `lock`; the audio thread reads it under `lock`.
    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    std::atomic<bool> loopSelection { false };
    std::atomic<double> selectionStart { 0.0 };
    std::atomic<double> selectionEnd { 0.0 };
    // Rendered blocks while playing (and seeks): the playheads move when it changes.
    std::atomic<int> blockCounter { 0 };
    std::atomic<float> volume { 1.0f };
    // Changed only under `lock`; atomic so the message thread may read it for drawing without it.
    std::atomic<double> position { 0.0 };
    double bufferSampleRate = 44100.0;
    // Whether the buffer is the processed master ("B" in process mode); the level match needs it.
    std::atomic<bool> playingProcessed { false };
    // Whether the buffer is the reference track ("REF"): the level match and the live chain need it.
    std::atomic<bool> playingReference { false };
    std::mutex lock;

private:
    // The converter's input: the buffer from `cursor` on, silence past its end.
    struct Reader : DSP::BandLimitedResampler::Input
    {
        int read (float* const* channels, int maxFrames) noexcept override;
        const juce::AudioBuffer<float>* source = nullptr;
        long long cursor = 0;
    };

    // [message thread] A converter for a buffer at `rate`, or none when the device plays it as it is.
    std::unique_ptr<DSP::BandLimitedResampler> makeConverter (double rate) const;

    static constexpr int converterChannels = 2;
    // Set on the message thread by prepare().
    double preparedRate = 0.0;
    int preparedBlock = 0;
    // Swapped under `lock`; used by the audio thread under it.
    std::unique_ptr<DSP::BandLimitedResampler> converter;
    Reader reader;
    // [audio thread] Where the last block left the position; any other start is a jump.
    double continuedFrom = -1.0;
    juce::AudioBuffer<float> converted;
};
