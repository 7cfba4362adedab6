#pragma once

#include <complex>
#include <memory>

namespace DSP
{
// A complex FFT of one power-of-two size over buffers it owns, on FFTW or on JUCE's FFT.
// FFTW plans are made with FFTW_ESTIMATE, so the same size always runs the same code and
// gives the same bits, run after run. [construction: any thread; forward/inverse: any one
// thread at a time, never allocating]
class ComplexFft
{
public:
    enum class Engine
    {
        fftw,
        juce
    };

    ComplexFft (int order, Engine engine);
    ~ComplexFft();

    int getSize() const noexcept { return size; }
    std::complex<float>* input() noexcept { return in; }
    const std::complex<float>* output() const noexcept { return out; }

    // input -> output.
    void forward() noexcept;
    // input -> output; times inverseScale() it is the true inverse.
    void inverse() noexcept;
    // FFTW leaves the inverse unscaled, JUCE divides by the size.
    float inverseScale() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    int size = 0;
    std::complex<float>* in = nullptr;
    std::complex<float>* out = nullptr;
};
}
