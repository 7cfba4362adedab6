#pragma once

#include "dsp/ComplexFft.h"

#include <array>
#include <memory>
#include <vector>

namespace DSP
{
// Three FIR filters of one length applied to a stereo pair by overlap-save FFT convolution.
// Left and right travel as the real and imaginary parts of one complex signal (the filters
// are real), so one forward and three inverse transforms serve both channels. Each call's
// outputs depend only on inputs up to that call: no latency beyond the filters' own.
class GroupConvolver
{
public:
    static constexpr int numFilters = 3;

    // [message or worker thread] allocates. fftSize: a power of two of at least twice taps;
    // each transform then yields up to fftSize - taps + 1 outputs.
    void prepare (int taps, int fftSize, ComplexFft::Engine engine = ComplexFft::Engine::fftw);

    // [message or worker thread] kernels[f][d] weights the input of d samples ago. Keeps the
    // input history, so a change takes effect at the next sample; never allocates.
    void setFilters (const std::array<std::vector<float>, numFilters>& kernels) noexcept;

    // Forgets the input history.
    void reset() noexcept;

    // [audio thread or worker] outLeft[f][i], outRight[f][i]: filter f's output for sample i.
    void process (const float* left, const float* right, int n, float* const* outLeft, float* const* outRight) noexcept;

    int getTaps() const noexcept { return taps; }
    int getFftSize() const noexcept { return fftSize; }

private:
    int taps = 0, fftSize = 0, chunk = 0;
    std::unique_ptr<ComplexFft> fft;
    std::vector<float> spectra; // numFilters x fftSize complex, interleaved, scaled for the inverse
    std::vector<float> transformed;
    std::vector<std::complex<float>> history; // taps - 1 earlier inputs
};
}
