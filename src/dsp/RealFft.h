#pragma once

#include <complex>
#include <memory>

namespace DSP
{
// FFTW's real transforms of one power-of-two size over buffers they own. Plans are made with
// FFTW_ESTIMATE, so a size always runs the same code and gives the same bits, run after run
// (FFTW_MEASURE would time candidates and could pick another algorithm next time).
// [construction: any thread; forward/inverse: one thread at a time, never allocating]
class RealFft
{
public:
    explicit RealFft (int size);
    ~RealFft();

    int getSize() const noexcept { return size; }
    float* time() noexcept { return timeData; }
    // size / 2 + 1 bins.
    std::complex<float>* spectrum() noexcept { return spectrumData; }

    // time -> spectrum.
    void forward() noexcept;
    // spectrum -> time, not divided by the size; the spectrum is lost.
    void inverse() noexcept;

private:
    struct Plans;
    std::unique_ptr<Plans> plans;
    int size = 0;
    float* timeData = nullptr;
    std::complex<float>* spectrumData = nullptr;
};
}
