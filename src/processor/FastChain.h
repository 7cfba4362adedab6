#pragma once

#include "dsp/GroupConvolver.h"
#include "dsp/GroupFir.h"
#include "dsp/LowCutFilter.h"
#include "processor/MasteringChain.h"

#include <functional>
#include <vector>

// The mastering chain evaluated block by block: the low cut and three group filters per
// channel, then each dynamics stage over the whole block before the next (no stage feeds back
// into an earlier one). It gives the per-sample chain's result to within float rounding and uses the same DSP
// objects, which it takes by reference on every call. The filters run by FFT convolution for a
// whole track, and by direct convolution for the live chain, whose output must not depend on
// the device's block size.
class FastChain
{
public:
    enum class Filtering
    {
        direct,
        fft
    };

    // [message or worker thread] allocates for blocks of up to maxBlock samples.
    void prepare (int taps, int maxBlock, Filtering filtering);

    // [message or worker thread] new group filters; see designGroupFilters.
    void setFilters (const std::array<std::vector<float>, 3>& kernels) noexcept;
    // [message or worker thread] the low cut at the head of the chain; its state is kept.
    void setLowCut (double cornerHz, double sampleRate) noexcept;
    // Clears the filters' histories, the low cut's included.
    void reset() noexcept;
    // The live chain's per-sample reference runs this same stage, so either evaluation carries
    // on from the other's state.
    DSP::LowCutFilter& lowCutStage() noexcept { return lowCut; }
    const DSP::LowCutFilter& lowCutStage() const noexcept { return lowCut; }
    // Driven limiters make DC of their own from lopsided waveforms: a high-pass at the low
    // cut's floor after the dynamics takes it out. The references run this same stage.
    DSP::LowCutFilter& dcStage() noexcept { return dcBlock; }
    // [audio thread] the filters' history of another live chain of the same length and block
    // size; the scratch holds nothing between calls. Never allocates.
    void takeStateFrom (const FastChain& other) noexcept {
        fir.takeHistoryFrom (other.fir);
        lowCut.takeStateFrom (other.lowCut);
        dcBlock.takeStateFrom (other.dcBlock);
    }
    bool historyIsClear() const noexcept { return filtering == Filtering::direct && fir.historyIsClear(); }

    // [audio thread or worker] in place; the input is already normalised. Any n.
    void process (const MasteringChain::Stages& stages, float* left, float* right, int n) noexcept;

    // [worker] The same result for a long stretch, on two cores: while one thread runs the
    // stereo and bus stages of a block, another filters and compresses the groups of the next.
    // Each stage keeps its own objects and order, so the bits do not depend on the timing.
    // progress hears the samples done after each block; false from it stops the stretch there.
    void processOnTwoCores (const MasteringChain::Stages& stages, float* left, float* right, int n,
                            const std::function<bool (int done)>& progress);

    // [worker] The same for a stretch of n samples that need not be in memory at once: fill
    // puts the next m <= maxBlock input samples in left and right, on a helper thread that
    // filters and compresses the groups of a few blocks ahead while the calling thread runs
    // the stereo and bus stages; drain hears each finished block on the calling thread. Both
    // are called in order; false from either stops the stretch (false is returned).
    // keep, when given, hears on the calling thread what each block is before the loudness
    // limiters: left, right and the four keyed gains (see replayStream).
    using Kept = std::function<bool (const float* const* six, int m)>;
    static constexpr int keptChannels = 6;
    bool processStream (const MasteringChain::Stages& stages, int n, const std::function<bool (float* left, float* right, int m)>& fill,
                        const std::function<bool (const float* left, const float* right, int m)>& drain, const Kept& keep = nullptr);

    // The same output for stages that differ from a kept stream's only from the loudness
    // limiters on (a loudness target's drive): replayed puts back, block by block on a helper
    // thread, what keep heard; the helper runs the bus stages on it while drain hears the
    // finished blocks on the calling thread.
    using Replayed = std::function<bool (float* const* six, int m)>;
    bool replayStream (const MasteringChain::Stages& stages, int n, const Replayed& replayed,
                       const std::function<bool (const float* left, const float* right, int m)>& drain);

    int getTaps() const noexcept { return taps; }

private:
    // Blocks of n samples through two threads: ahead on a helper, in order and a few blocks
    // ahead, behind on the calling thread; false from either stops the stretch.
    using Step = std::function<bool (int set, float* left, float* right, int m)>;
    bool pipeline (int n, const Step& ahead, const Step& behind);
    // Low cut, group filters and group compressors into scratch set `set`; left/right become
    // their sum.
    void front (const MasteringChain::Stages& stages, int set, float* left, float* right, int n) noexcept;
    // Mid/side on left/right, and the keyed compressors' gains into the set. With front, all
    // that comes before the loudness limiters, which the drive does not change.
    void middle (const MasteringChain::Stages& stages, int set, float* left, float* right, int n) noexcept;
    // The bus stages from the loudness limiters on, keyed by scratch set `set`; the DC block
    // after them is the caller's.
    void back (const MasteringChain::Stages& stages, int set, float* left, float* right, int n) noexcept;

    Filtering filtering = Filtering::direct;
    DSP::LowCutFilter lowCut, dcBlock;
    DSP::GroupFir fir;
    DSP::GroupConvolver convolver;
    int taps = 0, maxBlock = 0;
    std::vector<float> scratch;
    static constexpr int maxSets = 3;
    int sets = 2;
    float* groups[maxSets][2][3] {}; // [set][channel][low, mid, high]
    float* keyedGains[maxSets][4] {};  // [set][upper left, upper right, mid-keyed left, mid-keyed right]
    std::vector<float> streamed; // processStream's blocks, [set][channel]
};
