#pragma once

#include "processor/ChainSettings.h"
#include "processor/LoudnessTargetSearch.h"
#include "processor/MasteringRun.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace DSP
{
class LoudnessMeter;
}

// A few stretches of a region, spread evenly over it, that a loudness target's search renders
// at as many drives as it needs for about the price of one render of the whole. Each stretch is
// led in by a second the chain settles on, which is not measured, and faded at its joins. A
// region too short to sample is its own stand-in.
class TargetStandIn
{
public:
    // At most `stretches` stretches (an album spreads its stand-in over its tracks).
    TargetStandIn (long long regionLength, double sampleRate, int stretches = mostStretches);
    static constexpr int mostStretches = 8;

    // The most the stand-in holds, in seconds of the region: a long region's stretches, or all
    // of a region too short to sample.
    static constexpr double longestSeconds = 42.5;

    // [one thread] the chain's normalised input, region frames [first, first + m), in order.
    void collect (const float* left, const float* right, long long first, int m) noexcept;

    // The measured stretches through the chain at these settings; their loudness is measured by
    // `into` when given (prepared for the rate), else by a meter of its own. `measured`, when
    // given, receives the measured output, lined up with measuredInput(). With Front::keep the
    // chain's work before the drive is kept (when it fits in memory) for later renders at
    // Front::reuse, which differ only in the drive.
    LoudnessTargetSearch::Measurement render (const ChainSettings& settings, DSP::LoudnessMeter* into = nullptr,
                                              juce::AudioBuffer<float>* measured = nullptr,
                                              MasteringRun::Front front = MasteringRun::Front::make);

    // The measured parts of the collected input, one after another.
    juce::AudioBuffer<float> measuredInput() const;

    // What one render of the stand-in costs against one of the region.
    double cost() const noexcept { return cost_; }

private:
    int measuredLength() const noexcept;

    struct Stretch
    {
        long long from, to;       // region frames held, lead-in and tail included
        long long measuredFrom, measuredTo;
        int at;                   // where it starts in the input
    };
    std::vector<Stretch> stretches;
    juce::AudioBuffer<float> input;
    std::vector<float> kept; // a render's work before the drive, block after block
    // The most a kept render may hold: a long stand-in at a high rate renders in full.
    static constexpr size_t mostKeptBytes = 64u << 20;
    double rate;
    double cost_ = 1.0;
    int fadeFrames = 0;
};
