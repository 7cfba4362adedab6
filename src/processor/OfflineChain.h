#pragma once

#include "dsp/Biquad.h"
#include "dsp/Compressor.h"
#include "dsp/Limiter.h"
#include "processor/ChainSettings.h"
#include "processor/FastChain.h"
#include "processor/MasteringChain.h"

#include <functional>

// The fast chain of one offline run with its own compressors, limiters and side filters, set
// up for the run's settings and rate. A region goes through in one call or in consecutive
// pieces whose lengths are multiples of blockSize (the last one excepted), with the same bits.
class OfflineChain
{
public:
    // Blocks short enough for progress to move often, long enough to cost nothing.
    static constexpr int blockSize = 16384;

    OfflineChain (const ChainSettings& settings, double sampleRate);

    // A whole region in place, on two cores, lined up with its input: sample k of the output is
    // the chain's answer to sample k of the input, and the region's last samples come out (the
    // chain runs on past the end through its latency of silence). progress hears the samples
    // done after each block and stops the region there when it returns false.
    void process (float* left, float* right, int n, const std::function<bool (int done)>& progress);

    // The same, pulling the input a block at a time from fill (on a helper thread; exactly n
    // samples in all) and handing the n aligned output samples to drain; see
    // FastChain::processStream.
    bool stream (int n, const std::function<bool (float* left, float* right, int m)>& fill,
                 const std::function<bool (const float* left, const float* right, int m)>& drain);

    // How many samples the chain holds a sample back, which process and stream take out.
    int latency() const noexcept { return latencySamples; }

private:
    DSP::Compressor<float> lowBand[2], midBand[2], highBand[2], upperKeyed[2], glue[2], midKeyed[2];
    DSP::Limiter<float> loudnessLimiters[2], peakLimiters[2];
    DSP::Biquad sideHighPass, sideHighShelf;
    const MasteringChain::Stages stages { lowBand,          midBand,      highBand,     upperKeyed,   glue, midKeyed,
                                          loudnessLimiters, peakLimiters, sideHighPass, sideHighShelf };
    FastChain chain;
    int latencySamples = 0;

    JUCE_DECLARE_NON_COPYABLE (OfflineChain)
};
