#pragma once

#include "dsp/LoudnessMeter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// Loudness-matched A/B: while on, the louder of source and master is turned down by the
// difference of their integrated loudness, so that switching changes the tone, not the level.
// The trim follows the side heard through a short ramp, so a switch never clicks.
class LoudnessMatch
{
public:
    static constexpr double rampSeconds = 0.02;
    // -300 marks a loudness not (yet) measured, as in the meters.
    static constexpr float unknown = -300.0f;

    LoudnessMatch();
    ~LoudnessMatch();

    // [message thread, before the device's callbacks run] sizes the ramp and the live meters.
    void prepare (double sampleRate);

    // [message thread]
    void setEnabled (bool on) noexcept { enabled.store (on); }
    bool isEnabled() const noexcept { return enabled.load(); }

    // What is heard: A (the track), B (the master) or REF (the reference track).
    enum class Heard
    {
        source,
        master,
        reference
    };

    // Trim in dB of one side for two loudness figures: minus their difference for the louder
    // side, 0 for the other and whenever a figure is unknown.
    static float trimDb (float sourceLufs, float masterLufs, bool forMaster) noexcept;
    // The same over three: the side heard goes down to the quietest figure known (never up, so
    // nothing clips); 0 while its own figure, or every other, is unknown.
    static float trimDb (float sourceLufs, float masterLufs, float referenceLufs, Heard heard) noexcept;

    // [message thread] The reference's integrated loudness (unknown: no reference).
    void setReferenceLoudness (float lufs) noexcept { referenceLufs.store (lufs); }
    float referenceLoudness() const noexcept { return referenceLufs.load(); }
    // "B -6.8 dB": the side turned down and by how much; "A/B level" when they match; empty
    // while a figure is unknown.
    static juce::String describe (float sourceLufs, float masterLufs);

    // [audio thread] Multiplies the block by the trim of the side heard (0 dB while off),
    // ramping from where the previous block ended. Allocates nothing.
    void apply (float* const* channels, int numChannels, int numSamples, bool hearingMaster,
                float sourceLufs, float masterLufs) noexcept;
    // The same for any side, with the reference's loudness set above.
    void apply (float* const* channels, int numChannels, int numSamples, Heard heard,
                float sourceLufs, float masterLufs) noexcept;

    // The live chain has no finished run to measure: the loudness measured so far stands in.
    // [audio thread] one block before and one after the chain (the master only while it runs).
    void measureLiveSource (float* const* channels, int numChannels, int numSamples) noexcept;
    void measureLiveMaster (float* const* channels, int numChannels, int numSamples) noexcept;
    // [any thread] the figures so far.
    float liveSourceLufs() const noexcept { return liveSource.load(); }
    float liveMasterLufs() const noexcept { return liveMaster.load(); }
    // [message thread] starts the live measurement again (another track, realtime mode entered);
    // the audio thread clears its meters at its next block.
    void restartLiveMeasurement() noexcept { restartPending.store (true); }

private:
    void measure (DSP::LoudnessMeter& meter, std::atomic<float>& figure, float* const* channels, int numChannels,
                  int numSamples) noexcept;
    void restartIfAsked() noexcept;

    std::atomic<bool> enabled { false };
    std::atomic<bool> restartPending { false };
    std::atomic<float> liveSource { unknown }, liveMaster { unknown };
    std::atomic<float> referenceLufs { unknown };
    std::unique_ptr<DSP::LoudnessMeter> sourceMeter, masterMeter;

    // Audio thread only.
    int rampSamples = 882;
    float gain = 1.0f;
    float rampStep = 0.0f;
    float rampTarget = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMatch)
};
