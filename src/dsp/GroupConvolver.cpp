#include "dsp/GroupConvolver.h"

#include <algorithm>
#include <cmath>

namespace DSP
{
void GroupConvolver::prepare (int newTaps, int newFftSize, ComplexFft::Engine engine)
{
    taps = newTaps;
    fftSize = newFftSize;
    chunk = fftSize - taps + 1;
    int order = 0;
    while ((1 << order) < fftSize)
        ++order;
    fft = std::make_unique<ComplexFft> (order, engine);
    spectra.assign ((size_t) (numFilters * 2 * fftSize), 0.0f);
    transformed.assign ((size_t) (2 * fftSize), 0.0f);
    history.assign ((size_t) std::max (0, taps - 1), {});
}

void GroupConvolver::setFilters (const std::array<std::vector<float>, numFilters>& kernels) noexcept
{
    auto* in = fft->input();
    const float scale = fft->inverseScale();
    for (int f = 0; f < numFilters; ++f)
    {
        const auto& k = kernels[(size_t) f];
        const int length = std::min ((int) k.size(), taps);
        for (int i = 0; i < fftSize; ++i)
            in[i] = { i < length ? k[(size_t) i] * scale : 0.0f, 0.0f };
        fft->forward();
        const auto* out = fft->output();
        float* spectrum = spectra.data() + (size_t) (f * 2 * fftSize);
        for (int i = 0; i < fftSize; ++i)
        {
            spectrum[2 * i] = out[i].real();
            spectrum[2 * i + 1] = out[i].imag();
        }
    }
}

void GroupConvolver::reset() noexcept
{
    std::fill (history.begin(), history.end(), std::complex<float> {});
}

void GroupConvolver::process (const float* left, const float* right, int n, float* const* outLeft,
                              float* const* outRight) noexcept
{
    const int past = taps - 1;
    for (int offset = 0; offset < n; offset += chunk)
    {
        const int m = std::min (chunk, n - offset);
        auto* in = fft->input();
        std::copy (history.begin(), history.end(), in);
        for (int i = 0; i < m; ++i)
            in[past + i] = { left[offset + i], right[offset + i] };
        std::fill (in + past + m, in + fftSize, std::complex<float> {});
        // The newest taps - 1 inputs are the next chunk's history.
        std::copy (in + m, in + m + past, history.begin());

        fft->forward();
        const float* x = reinterpret_cast<const float*> (fft->output());
        std::copy (x, x + 2 * fftSize, transformed.begin());

        for (int f = 0; f < numFilters; ++f)
        {
            const float* h = spectra.data() + (size_t) (f * 2 * fftSize);
            const float* t = transformed.data();
            float* product = reinterpret_cast<float*> (fft->input());
            for (int i = 0; i < 2 * fftSize; i += 2)
            {
                product[i] = t[i] * h[i] - t[i + 1] * h[i + 1];
                product[i + 1] = t[i] * h[i + 1] + t[i + 1] * h[i];
            }
            fft->inverse();
            const auto* y = fft->output() + past;
            float* l = outLeft[f] + offset;
            float* r = outRight[f] + offset;
            for (int i = 0; i < m; ++i)
            {
                l[i] = y[i].real();
                r[i] = y[i].imag();
            }
        }
    }
}
}
