/*
 * Runs FFTW transforms in both directions over one pair of buffers allocated in the constructor.
 * Callers fill one buffer, execute, and read the other; forward followed by inverse returns the
 * input multiplied by size.
 */
#include "dsp/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

namespace DSP
{
namespace
{
// FFTW's planner is not thread-safe; execution is.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}
}

struct RealFft::Plans
{
    fftwf_plan forward = nullptr, inverse = nullptr;
};

RealFft::RealFft (int newSize) : plans (std::make_unique<Plans>()), size (newSize)
{
    timeData = fftwf_alloc_real ((size_t) size);
    auto* bins = fftwf_alloc_complex ((size_t) (size / 2 + 1));
    spectrumData = reinterpret_cast<std::complex<float>*> (bins);
    std::fill (timeData, timeData + size, 0.0f);
    std::fill (spectrumData, spectrumData + size / 2 + 1, std::complex<float> {});

    std::lock_guard<std::mutex> guard (plannerLock());
    // Both plans keep the addresses of these two buffers, so the pointers must not change while
    // the plans live, and the destructor destroys the plans before freeing the memory.
    plans->forward = fftwf_plan_dft_r2c_1d (size, timeData, bins, FFTW_ESTIMATE);
    plans->inverse = fftwf_plan_dft_c2r_1d (size, bins, timeData, FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    {
        std::lock_guard<std::mutex> guard (plannerLock());
        fftwf_destroy_plan (plans->forward);
        fftwf_destroy_plan (plans->inverse);
    }
    fftwf_free (timeData);
    fftwf_free (spectrumData);
}

void RealFft::forward() noexcept
{
    fftwf_execute (plans->forward);
}

void RealFft::inverse() noexcept
{
    fftwf_execute (plans->inverse);
}
}
