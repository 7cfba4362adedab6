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
    // done after each block and stops the region there when it returns false. keep and
    // replayed as for stream and replay; false when the region was stopped or a replay ran short.
    bool process (float* left, float* right, int n, const std::function<bool (int done)>& progress,
                  const FastChain::Kept& keep = nullptr, const FastChain::Replayed& replayed = nullptr);

    // The same, pulling the input a block at a time from fill (on a helper thread; exactly n
    // samples in all) and handing the n aligned output samples to drain; see
    // FastChain::processStream.
    // keep, when given, hears what the chain makes before the loudness limiters (see replay).
    bool stream (int n, const std::function<bool (float* left, float* right, int m)>& fill,
                 const std::function<bool (const float* left, const float* right, int m)>& drain,
                 const FastChain::Kept& keep = nullptr);

    // The same output as stream for settings that differ from a kept stream's only in the
    // loudness knob (the drive), from what keep heard then, given back in the same blocks;
    // only the bus stages run again. See FastChain::replayStream.
    bool replay (int n, const FastChain::Replayed& replayed, const std::function<bool (const float* left, const float* right, int m)>& drain);

    // What one block of a kept stream holds: this many channels of blockSize samples.
    static constexpr int keptChannels = FastChain::keptChannels;

    // How many samples the chain holds a sample back, which process and stream take out.
    int latency() const noexcept { return latencySamples; }

private:
    // Runs the chain through `run`, which hears a drain for the chain's raw output; hands drain
    // the n samples after the latency.
    bool lineUp (int n, const std::function<bool (const float*, const float*, int)>& drain,
                 const std::function<bool (const std::function<bool (const float*, const float*, int)>&)>& run);

    DSP::Compressor<float> lowBand[2], midBand[2], highBand[2], upperKeyed[2], glue[2], midKeyed[2];
    DSP::Limiter<float> loudnessLimiters[2], peakLimiters[2];
    DSP::Biquad sideHighPass, sideHighShelf;
    const MasteringChain::Stages stages { lowBand,          midBand,      highBand,     upperKeyed,   glue, midKeyed,
                                          loudnessLimiters, peakLimiters, sideHighPass, sideHighShelf };
    FastChain chain;
    int latencySamples = 0;

    JUCE_DECLARE_NON_COPYABLE (OfflineChain)
};
