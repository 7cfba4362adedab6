#pragma once

#include "dsp/GroupConvolver.h"
#include "processor/MasteringChain.h"

#include <vector>

// The mastering chain evaluated block by block: three group filters per channel by FFT
// convolution, then each dynamics stage over the whole block before the next (no stage feeds
// back into an earlier one). It gives the per-sample chain's result to within float rounding
// and uses the same DSP objects, which it takes by reference on every call.
class FastChain
{
public:
    struct Stages
    {
        DSP::Compressor<float>* lowBand;
        DSP::Compressor<float>* midBand;
        DSP::Compressor<float>* highBand;
        MasteringChain::StereoStage stereo;
    };

    // Transform size for a filter length. Short blocks (the live chain) want the smallest
    // transform; a whole track wants fewer, longer ones.
    static int fftSizeFor (int taps, bool shortBlocks);

    // [message or worker thread] allocates for blocks of up to maxBlock samples.
    void prepare (int taps, int fftSize, int maxBlock, DSP::ComplexFft::Engine engine = DSP::ComplexFft::Engine::fftw);

    // [message or worker thread] new group filters; see designGroupFilters.
    void setFilters (const std::array<std::vector<float>, 3>& kernels) noexcept { convolver.setFilters (kernels); }
    void reset() noexcept { convolver.reset(); }

    // [audio thread or worker] in place; the input is already normalised. Any n.
    void process (const Stages& stages, float* left, float* right, int n) noexcept;

    int getTaps() const noexcept { return convolver.getTaps(); }

private:
    void processPiece (const Stages& stages, float* left, float* right, int n) noexcept;

    DSP::GroupConvolver convolver;
    int maxBlock = 0;
    std::vector<float> scratch;
    float* groups[2][3] {}; // [channel][low, mid, high]
};
