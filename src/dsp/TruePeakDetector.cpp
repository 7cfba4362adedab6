#include "dsp/TruePeakDetector.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace DSP
{

namespace
{
    using Lanes = juce::dsp::SIMDRegister<float>;
    static_assert (Lanes::size() == TruePeakDetector::scanPhases, "one register lane per scan phase");

    constexpr double kaiserBeta = 7.0;
    constexpr int phaseStep = TruePeakDetector::finePhases / TruePeakDetector::scanPhases;
    // Between two neighbours of the 4x grid a band-limited crest rises at most 1 / cos (pi / 8)
    // above the higher of them (a tone at the Nyquist frequency); any crest of the scan below
    // this fraction of the peak found so far cannot be the largest.
    constexpr float candidateFraction = 0.92f;
} // namespace

TruePeakDetector::TruePeakDetector()
    : scan (scanPhases, tapsPerPhase, kaiserBeta), fine (finePhases, tapsPerPhase, kaiserBeta)
{
}

float TruePeakDetector::measure (const float* const* channels, int numChannels, int start, int end) const
{
    float peak = 0.0f;
    if (channels == nullptr || end <= start)
        return peak;

    for (int c = 0; c < numChannels; ++c)
        if (channels[c] != nullptr)
            peak = measureChannel (channels[c] + start, end - start, peak);
    return peak;
}

float TruePeakDetector::measureChannel (const float* samples, int numSamples, float peak) const
{
    constexpr int K = tapsPerPhase, half = K / 2;
    // Silence on both sides, long enough for the ringing past either end to be scanned.
    std::vector<float> padded ((size_t) (numSamples + 2 * K), 0.0f);
    std::copy (samples, samples + numSamples, padded.begin() + K);
    const float* const x = padded.data() + K;

    // The signal at fine position u (in 1/64 samples) from the region's first sample.
    auto fineValue = [this, x] (long u)
    {
        const long m = (long) std::floor ((double) u / finePhases);
        const int p = (int) (u - m * finePhases);
        const float* const newest = x + m + half;
        double sum = 0.0;
        for (int k = 0; k < K; ++k)
            sum += (double) fine.tap (p, k) * newest[-k];
        return (float) std::abs (sum);
    };

    // Climbs to the top of the crest around u; the crest's grid neighbours are 16 steps away.
    auto refine = [&fineValue] (long u, float value)
    {
        for (int step = phaseStep / 2; step >= 1; step /= 2)
        {
            const float below = fineValue (u - step), above = fineValue (u + step);
            if (below > value && below >= above)
            {
                u -= step;
                value = below;
            }
            else if (above > value)
            {
                u += step;
                value = above;
            }
        }
        return value;
    };

    float before = 0.0f, middle = 0.0f;
    long middleAt = 0;
    const int first = -half, last = numSamples + half;
    alignas (16) float lanes[scanPhases];

    for (int m = first; m < last; ++m)
    {
        // Lane p: the signal at m + p / 4.
        const float* const newest = x + m + half;
        Lanes even (0.0f), odd (0.0f);
        for (int k = 0; k < K; k += 2)
        {
            even += Lanes::fromRawArray (scan.taps.data() + k * scanPhases) * newest[-k];
            odd += Lanes::fromRawArray (scan.taps.data() + (k + 1) * scanPhases) * newest[-k - 1];
        }
        (even + odd).copyToRawArray (lanes);

        for (int p = 0; p < scanPhases; ++p)
        {
            const float value = std::abs (lanes[p]);
            // The middle of three grid points is a crest: locate its top if it could win.
            if (middle >= before && middle > value && middle > candidateFraction * peak)
                peak = std::max (peak, refine (middleAt, middle));
            before = middle;
            middle = value;
            middleAt = (long) m * finePhases + p * phaseStep;
        }
    }
    return std::max (peak, middle);
}

} // namespace DSP
