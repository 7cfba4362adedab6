#include "dsp/MeterTruePeakDetector.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace DSP
{

namespace
{
    using Lanes = juce::dsp::SIMDRegister<float>;
    constexpr int lanes = 4;
    static_assert (Lanes::size() == lanes, "one register lane per phase");
} // namespace

int MeterTruePeakDetector::oversamplingFor (double sampleRate) noexcept
{
    return sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1;
}

MeterTruePeakDetector::MeterTruePeakDetector (double sampleRate) : factor (oversamplingFor (sampleRate))
{
    if (factor == 1)
        return;

    // A sinc cut at the input's Nyquist frequency on the oversampled grid, Hann-windowed over
    // the whole span. Phase 0 reproduces the samples; the others interpolate between them.
    constexpr double pi = juce::MathConstants<double>::pi;
    const int N = interpolatorTaps;
    tapsPerPhase = (N + factor - 1) / factor;
    taps.assign ((size_t) (tapsPerPhase * lanes), 0.0f);
    for (int j = 0; j < N; ++j)
    {
        const double m = j - (N - 1) / 2.0;
        const double sinc = m == 0.0 ? 1.0 : std::sin (pi * m / factor) / (pi * m / factor);
        const double window = 0.5 * (1.0 - std::cos (2.0 * pi * j / (N - 1)));
        taps[(size_t) ((j / factor) * lanes + j % factor)] = (float) (sinc * window);
    }
}

float MeterTruePeakDetector::measure (const float* const* channels, int numChannels, int start, int end) const
{
    float peak = 0.0f;
    if (channels == nullptr || end <= start)
        return peak;

    for (int c = 0; c < numChannels; ++c)
        if (channels[c] != nullptr)
            peak = std::max (peak, measureChannel (channels[c] + start, end - start));
    return peak;
}

float MeterTruePeakDetector::measureChannel (const float* samples, int numSamples) const
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
    const float samplePeak = std::max (-range.getStart(), range.getEnd());
    if (factor == 1)
        return samplePeak;

    const int K = tapsPerPhase;
    Lanes highest (0.0f), lowest (0.0f);
    // The oversampled points that the sample at newest completes, read from it and the K - 1 before.
    const auto scan = [&] (const float* newest)
    {
        Lanes sum (0.0f);
        for (int k = 0; k < K; ++k)
            sum += Lanes::fromRawArray (taps.data() + k * lanes) * newest[-k];
        highest = Lanes::max (highest, sum);
        lowest = Lanes::min (lowest, sum);
    };

    // Silence before the region: the first K - 1 samples are read from a copy behind zeros.
    // As in the meter, which reads a file as it streams, the ringing after the last sample is
    // not read: a region cut off loud is not turned down for it.
    const int head = std::min (K - 1, numSamples);
    std::vector<float> start ((size_t) (2 * K), 0.0f);
    std::copy (samples, samples + head, start.begin() + K);
    for (int n = 0; n < head; ++n)
        scan (start.data() + K + n);
    for (int n = head; n < numSamples; ++n)
        scan (samples + n);

    alignas (16) float high[lanes], low[lanes];
    highest.copyToRawArray (high);
    lowest.copyToRawArray (low);
    float peak = samplePeak;
    for (int p = 0; p < lanes; ++p)
        peak = std::max ({ peak, high[p], -low[p] });
    return peak;
}

} // namespace DSP
