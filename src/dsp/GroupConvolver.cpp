/*
 * Filters a stereo signal with several FIR filters at once by overlap-save. Each channel's chunk
 * is transformed once, and that spectrum is multiplied by each filter's stored spectrum and
 * transformed back. prepare must come first, then setFilters; setFilters and process work in the
 * same FFT buffers, so they must not overlap in time.
 */
#include "dsp/GroupConvolver.h"

#include <algorithm>

namespace DSP
{
void GroupConvolver::prepare (int newTaps, int newFftSize)
{
    taps = newTaps;
    fftSize = newFftSize;
    // The outputs per transform that are free of wrap-around: 1024 points and 257 taps give 768.
    // fftSize must be at least taps, or process could not advance.
    chunk = fftSize - taps + 1;
    fft = std::make_unique<RealFft> (fftSize);
    const int bins = fftSize / 2 + 1;
    spectra.assign ((size_t) (numFilters * bins), {});
    transformed.assign ((size_t) bins, {});
    for (auto& h : history)
        h.assign ((size_t) std::max (0, taps - 1), 0.0f);
}

void GroupConvolver::setFilters (const std::array<std::vector<float>, numFilters>& kernels) noexcept
{
    const int bins = fftSize / 2 + 1;
    const float scale = 1.0f / (float) fftSize;
    float* t = fft->time();
    for (int f = 0; f < numFilters; ++f)
    {
        const auto& k = kernels[(size_t) f];
        // A longer kernel is cut at taps, a shorter one padded with zeros. The inverse's scale is
        // folded in here, so process applies none.
        const int length = std::min ((int) k.size(), taps);
        for (int i = 0; i < fftSize; ++i)
            t[i] = i < length ? k[(size_t) i] * scale : 0.0f;
        fft->forward();
        std::copy (fft->spectrum(), fft->spectrum() + bins, spectra.begin() + f * bins);
    }
}

void GroupConvolver::reset() noexcept
{
    for (auto& h : history)
        std::fill (h.begin(), h.end(), 0.0f);
}

void GroupConvolver::process (const float* left, const float* right, int n, float* const* outLeft,
                              float* const* outRight) noexcept
{
    const int past = taps - 1;
    const int bins = fftSize / 2 + 1;
    const float* inputs[2] = { left, right };
    float* const* outputs[2] = { outLeft, outRight };

    for (int offset = 0; offset < n; offset += chunk)
    {
        const int m = std::min (chunk, n - offset);
        for (int c = 0; c < 2; ++c)
        {
            float* t = fft->time();
            auto& h = history[c];
            // The block is laid out as taps - 1 past inputs, m new ones, then zeros if the last
            // chunk is short.
            std::copy (h.begin(), h.end(), t);
            std::copy (inputs[c] + offset, inputs[c] + offset + m, t + past);
            std::fill (t + past + m, t + fftSize, 0.0f);
            // The newest taps - 1 inputs are the next chunk's history.
            std::copy (t + m, t + m + past, h.begin());

            fft->forward();
            // Kept apart because each filter's product is written over the FFT's own spectrum.
            std::copy (fft->spectrum(), fft->spectrum() + bins, transformed.begin());

            for (int f = 0; f < numFilters; ++f)
            {
                const float* x = reinterpret_cast<const float*> (transformed.data());
                const float* k = reinterpret_cast<const float*> (spectra.data() + f * bins);
                float* product = reinterpret_cast<float*> (fft->spectrum());
                for (int i = 0; i < 2 * bins; i += 2)
                {
                    product[i] = x[i] * k[i] - x[i + 1] * k[i + 1];
                    product[i + 1] = x[i] * k[i + 1] + x[i + 1] * k[i];
                }
                fft->inverse();
                // The first taps - 1 results are wrapped around and dropped. Left's outputs are
                // written before right's inputs are read, so outLeft must not overlap right.
                std::copy (t + past, t + past + m, outputs[c][f] + offset);
            }
        }
    }
}
}
