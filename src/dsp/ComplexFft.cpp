/*
 * Transforms one owned array into another through FFTW or JUCE, as chosen at construction. The
 * caller fills the input, calls forward or inverse and reads the output; both directions share the
 * two arrays, so each call replaces the last result. FFTW's plans are bound to these addresses,
 * which therefore stay fixed until destruction.
 */
#include "dsp/ComplexFft.h"

#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>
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

struct ComplexFft::Impl
{
    Engine engine;
    std::unique_ptr<juce::dsp::FFT> juceFft;
    fftwf_plan forwardPlan = nullptr, inversePlan = nullptr;
    fftwf_complex* inBuffer = nullptr;
    fftwf_complex* outBuffer = nullptr;
};

ComplexFft::ComplexFft (int order, Engine engine) : impl (std::make_unique<Impl>()), size (1 << order)
{
    impl->engine = engine;
    // Both engines use FFTW's allocator, whose alignment suits its vector code; this memory must
    // go back through fftwf_free.
    impl->inBuffer = fftwf_alloc_complex ((size_t) size);
    impl->outBuffer = fftwf_alloc_complex ((size_t) size);
    in = reinterpret_cast<std::complex<float>*> (impl->inBuffer);
    out = reinterpret_cast<std::complex<float>*> (impl->outBuffer);
    std::fill (in, in + size, std::complex<float> {});
    std::fill (out, out + size, std::complex<float> {});

    if (engine == Engine::juce)
    {
        impl->juceFft = std::make_unique<juce::dsp::FFT> (order);
        // The plans stay null with this engine, which the destructor checks for.
        return;
    }
    std::lock_guard<std::mutex> guard (plannerLock());
    impl->forwardPlan = fftwf_plan_dft_1d (size, impl->inBuffer, impl->outBuffer, FFTW_FORWARD, FFTW_ESTIMATE);
    impl->inversePlan = fftwf_plan_dft_1d (size, impl->inBuffer, impl->outBuffer, FFTW_BACKWARD, FFTW_ESTIMATE);
}

ComplexFft::~ComplexFft()
{
    {
        // Destroying a plan touches the planner's shared state, so it takes the same lock as
        // planning.
        std::lock_guard<std::mutex> guard (plannerLock());
        if (impl->forwardPlan != nullptr)
            fftwf_destroy_plan (impl->forwardPlan);
        if (impl->inversePlan != nullptr)
            fftwf_destroy_plan (impl->inversePlan);
    }
    fftwf_free (impl->inBuffer);
    fftwf_free (impl->outBuffer);
}

void ComplexFft::forward() noexcept
{
    if (impl->engine == Engine::juce)
        impl->juceFft->perform (in, out, false);
    else
        fftwf_execute (impl->forwardPlan);
}

void ComplexFft::inverse() noexcept
{
    if (impl->engine == Engine::juce)
        impl->juceFft->perform (in, out, true);
    else
        fftwf_execute (impl->inversePlan);
}

// At size 1024, FFTW's forward and inverse in turn give 1024 times the input, so the factor is
// 1/1024.
float ComplexFft::inverseScale() const noexcept
{
    // JUCE's inverse already divides by the size.
    return impl->engine == Engine::juce ? 1.0f : 1.0f / (float) size;
}
}
