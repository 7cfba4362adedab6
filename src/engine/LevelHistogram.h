#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// Counts sample magnitudes in 1/400 steps; magnitudes of 2 or more, and NaN, land in the top
// bin rather than outside.
struct LevelHistogram
{
    static constexpr int numBins = 800;
    int64_t bins[numBins] {};
    int64_t total = 0;

    void add (const float* samples, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const float magnitude = std::abs (samples[i]);
            const int bin = magnitude < 2.0f ? std::min ((int) (magnitude * 400.0f), numBins - 1) : numBins - 1;
            ++bins[bin];
        }
        total += n;
    }

    // The lowest bin edge above which at most `fraction` of all samples lie. When the top bin
    // alone is over the limit (a float file well above full scale) the level is the
    // histogram's ceiling rather than 0, which would clamp the whole track to silence.
    float level (int channels, int samplesPerChannel, float fraction) const noexcept
    {
        const auto limit = (int64_t) ((float) channels * (float) samplesPerChannel * fraction);
        float result = bins[numBins - 1] > limit ? 2.0f : 0.0f;
        int64_t sum = 0;
        for (int bin = numBins - 1; bin >= 0; --bin)
        {
            sum += bins[bin];
            if (sum > limit)
                break;
            result = (float) bin / 400.0f;
        }
        return result;
    }
};
