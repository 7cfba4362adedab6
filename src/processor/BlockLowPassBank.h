#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// The offline run's low-pass filters evaluated a block at a time. Two filters share each
// four-lane register (lanes: left and right of one, left and right of the next) and several
// output samples are summed side by side; each output still adds its taps in the same order,
// from zero, as FIRFilter::processSample does, so every value is identical to running one
// FIRFilter<SIMDRegister<float>> per filter sample by sample.
class BlockLowPassBank
{
public:
    using Vec = juce::dsp::SIMDRegister<float>;
    static constexpr int blockSize = 2048;

    // taps must be a power of two from 2 to 4096; cutoffs in Hz, as for FIRFilter::designLowPass.
    void design (int taps, double sampleRate, const std::vector<double>& cutoffs);

    // Filters the next n (<= blockSize) frames; output k of frame j is at
    // outLeft[k][j] and outRight[k][j]. dryLeft/dryRight get the input delayed by taps / 2.
    void process (const float* left, const float* right, int n, float* const* outLeft, float* const* outRight,
                  float* dryLeft, float* dryRight) noexcept;

    int getNumFilters() const noexcept { return numFilters; }

private:
    int numTaps = 0, numFilters = 0, numPairs = 0;
    std::vector<Vec> coefficients; // numPairs x numTaps
    std::vector<Vec> history;      // numTaps - 1 earlier frames, then the block: (L, R, L, R)
    std::vector<Vec> results;      // numPairs x blockSize
};
