#include "dsp/MeterTruePeakDetector.h"

#include "dsp/LargestMagnitude.h"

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
    // Points scanned together once their samples might raise the peak.
    constexpr int stretch = 32;

    float largestOf (Lanes high, Lanes low) noexcept
    {
        alignas (16) float h[lanes], l[lanes];
        high.copyToRawArray (h);
        low.copyToRawArray (l);
        float m = 0.0f;
        for (int p = 0; p < lanes; ++p)
            m = std::max ({ m, h[p], -l[p] });
        return m;
    }

    // The points that samples newest[first .. end) complete, each read from its sample and the
    // K - 1 before, skipping stretches whose samples cannot raise the peak above `known`.
    void scanPoints (const float* newest, int first, int end, int K, const float* taps, float bound, float known,
                     Lanes& high, Lanes& low) noexcept
    {
        known = std::max (known, largestOf (high, low));
        for (int from = first; from < end; from += stretch)
        {
            const int to = std::min (from + stretch, end);
            if (largestMagnitude (newest + from - (K - 1), to - from + K - 1) * bound <= known)
                continue;
            for (int n = from; n < to; ++n)
            {
                Lanes sum (0.0f);
                for (int k = 0; k < K; ++k)
                    sum += Lanes::fromRawArray (taps + k * lanes) * newest[n - k];
                high = Lanes::max (high, sum);
                low = Lanes::min (low, sum);
            }
            known = std::max (known, largestOf (high, low));
        }
    }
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
    double largest = 0.0;
    for (int p = 0; p < lanes; ++p)
    {
        double sum = 0.0;
        for (int k = 0; k < tapsPerPhase; ++k)
            sum += std::abs ((double) taps[(size_t) (k * lanes + p)]);
        largest = std::max (largest, sum);
    }
    bound = (float) (largest * (1.0 + 1.0e-4));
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

MeterTruePeakDetector::Stream::Stream (const MeterTruePeakDetector& d) : detector (d)
{
    // Silence before the region.
    window.assign ((size_t) detector.tapsPerPhase, 0.0f);
}

void MeterTruePeakDetector::Stream::add (const float* samples, int numSamples)
{
    add (samples, numSamples, largestMagnitude (samples, numSamples));
}

void MeterTruePeakDetector::Stream::add (const float* samples, int numSamples, float peakOfThese)
{
    if (numSamples <= 0)
        return;
    samplePeak = std::max (samplePeak, peakOfThese);
    if (detector.factor == 1)
        return;

    const int K = detector.tapsPerPhase;
    window.resize ((size_t) K);
    window.insert (window.end(), samples, samples + numSamples);
    Lanes high = Lanes::fromRawArray (highest), low = Lanes::fromRawArray (lowest);
    scanPoints (window.data(), K, numSamples + K, K, detector.taps.data(), detector.bound, samplePeak, high, low);
    high.copyToRawArray (highest);
    low.copyToRawArray (lowest);
    window.erase (window.begin(), window.end() - K);
}

float MeterTruePeakDetector::Stream::peak() const
{
    float result = samplePeak;
    if (detector.factor > 1)
        for (int p = 0; p < lanes; ++p)
            result = std::max ({ result, highest[p], -lowest[p] });
    return result;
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
    scanPoints (samples, head, numSamples, K, taps.data(), bound, samplePeak, highest, lowest);

    alignas (16) float high[lanes], low[lanes];
    highest.copyToRawArray (high);
    lowest.copyToRawArray (low);
    float peak = samplePeak;
    for (int p = 0; p < lanes; ++p)
        peak = std::max ({ peak, high[p], -low[p] });
    return peak;
}

} // namespace DSP
