#pragma once

#include "dsp/RealFft.h"

#include <array>
#include <memory>
#include <vector>

namespace DSP
{
// Three FIR filters of one length applied to a stereo pair by overlap-save FFT convolution,
// for long runs (a whole track). Each channel goes through its own real transforms, so two
// equal channels give equal results. Outputs depend only on inputs up to them: no latency
// beyond the filters' own. Results depend on how the input is cut into calls only at the
// level of float rounding.
class GroupConvolver
{
public:
    static constexpr int numFilters = 3;

    // [worker thread] allocates. fftSize: a power of two of at least twice taps; each
    // transform then yields up to fftSize - taps + 1 outputs.
    void prepare (int taps, int fftSize);

    // kernels[f][d] weights the input of d samples ago. Keeps the input history.
    void setFilters (const std::array<std::vector<float>, numFilters>& kernels) noexcept;

    // Forgets the input history.
    void reset() noexcept;

    // outLeft[f][i], outRight[f][i]: filter f's output for sample i.
    void process (const float* left, const float* right, int n, float* const* outLeft, float* const* outRight) noexcept;

    int getTaps() const noexcept { return taps; }

private:
    int taps = 0, fftSize = 0, chunk = 0;
    std::unique_ptr<RealFft> fft;
    std::vector<std::complex<float>> spectra; // numFilters x (fftSize / 2 + 1), divided by fftSize
    std::vector<std::complex<float>> transformed;
    std::vector<float> history[2]; // taps - 1 earlier inputs per channel
};
}
