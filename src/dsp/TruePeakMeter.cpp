#include "dsp/TruePeakMeter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace DSP
{

namespace
{
    using Lanes = juce::dsp::SIMDRegister<float>;
    static_assert (Lanes::size() == TruePeakMeter::oversampling, "one register lane per phase");

    // Zeroth-order modified Bessel function of the first kind, for the Kaiser window.
    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 50; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }
} // namespace

TruePeakMeter::TruePeakMeter()
{
    // Kaiser-windowed sinc cut at the input's Nyquist frequency, centred on an input sample so
    // that phase 0 is a pure delay. Each phase is normalised to unity gain at DC.
    constexpr int L = oversampling, K = tapsPerPhase, N = L * K, centre = N / 2;
    constexpr double beta = 8.0, pi = juce::MathConstants<double>::pi;
    const double halfSpan = centre / (double) L;

    std::vector<double> h ((size_t) N);
    for (int i = 0; i < N; ++i)
    {
        const double t = (i - centre) / (double) L;
        if ((i - centre) % L == 0)
        {
            h[(size_t) i] = i == centre ? 1.0 : 0.0;
            continue;
        }
        const double r = t / halfSpan;
        const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
        h[(size_t) i] = std::sin (pi * t) / (pi * t) * window;
    }

    coefficients.assign ((size_t) N, 0.0f);
    for (int p = 0; p < L; ++p)
    {
        double sum = 0.0;
        for (int k = 0; k < K; ++k)
            sum += h[(size_t) (k * L + p)];
        for (int k = 0; k < K; ++k)
            coefficients[(size_t) (k * L + p)] = (float) (h[(size_t) (k * L + p)] / sum);
    }

    prepare (48000.0, 2);
}

void TruePeakMeter::prepare (double newSampleRate, int newNumChannels)
{
    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;

    numChannels = std::max (0, newNumChannels);
    histories.assign ((size_t) numChannels, std::vector<float> ((size_t) (2 * tapsPerPhase), 0.0f));
    positions.assign ((size_t) numChannels, 0);
    peaks.assign ((size_t) numChannels, 0.0f);
}

void TruePeakMeter::reset()
{
    for (auto& history : histories)
        std::fill (history.begin(), history.end(), 0.0f);
    std::fill (positions.begin(), positions.end(), 0);
    std::fill (peaks.begin(), peaks.end(), 0.0f);
}

void TruePeakMeter::process (const juce::AudioBuffer<float>& block) noexcept
{
    const int channels = std::min (block.getNumChannels(), numChannels);
    for (int c = 0; c < channels; ++c)
        processChannel (c, block.getReadPointer (c), block.getNumSamples());
}

void TruePeakMeter::processChannel (int channel, const float* samples, int numSamples) noexcept
{
    constexpr int K = tapsPerPhase;
    float* const history = histories[(size_t) channel].data();
    const float* const taps = coefficients.data();
    int position = positions[(size_t) channel];

    Lanes highest (0.0f), lowest (0.0f);

    for (int n = 0; n < numSamples; ++n)
    {
        history[position] = samples[n];
        history[position + K] = samples[n];

        // newest[-k] is the input k samples ago; lane p of the sum is output phase p.
        const float* const newest = history + position + K;
        Lanes even (0.0f), odd (0.0f);
        for (int k = 0; k < K; k += 2)
        {
            even += Lanes::fromRawArray (taps + k * oversampling) * newest[-k];
            odd += Lanes::fromRawArray (taps + (k + 1) * oversampling) * newest[-k - 1];
        }
        const Lanes y = even + odd;
        highest = Lanes::max (highest, y);
        lowest = Lanes::min (lowest, y);

        position = position + 1 == K ? 0 : position + 1;
    }

    positions[(size_t) channel] = position;
    const Lanes top = highest, bottom = lowest;
    float peak = peaks[(size_t) channel];
    for (size_t lane = 0; lane < Lanes::size(); ++lane)
        peak = std::max ({ peak, top[lane], -bottom[lane] });
    peaks[(size_t) channel] = peak;
}

float TruePeakMeter::getTruePeak (int channel) const
{
    return channel >= 0 && channel < numChannels ? peaks[(size_t) channel] : 0.0f;
}

float TruePeakMeter::getMaxTruePeakDb() const
{
    float peak = 0.0f;
    for (auto p : peaks)
        peak = std::max (peak, p);

    return peak > 0.0f ? std::max (-300.0f, 20.0f * std::log10 (peak)) : -300.0f;
}

} // namespace DSP
