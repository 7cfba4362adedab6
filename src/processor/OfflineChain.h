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

    // In place, on two cores; progress hears the samples of this call done after each block
    // and stops the piece when it returns false.
    void process (float* left, float* right, int n, const std::function<bool (int done)>& progress);

    // The same, pulling the input a block at a time from fill (on a helper thread) and handing
    // each finished block to drain; see FastChain::processStream.
    bool stream (int n, const std::function<bool (float* left, float* right, int m)>& fill,
                 const std::function<bool (const float* left, const float* right, int m)>& drain);

private:
    DSP::Compressor<float> lowBand[2], midBand[2], highBand[2], upperKeyed[2], glue[2], midKeyed[2];
    DSP::Limiter<float> loudnessLimiters[2], peakLimiters[2];
    DSP::Biquad sideHighPass, sideHighShelf;
    const MasteringChain::Stages stages { lowBand,          midBand,      highBand,     upperKeyed,   glue, midKeyed,
                                          loudnessLimiters, peakLimiters, sideHighPass, sideHighShelf };
    FastChain chain;

    JUCE_DECLARE_NON_COPYABLE (OfflineChain)
};
