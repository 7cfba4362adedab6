/*
 * Interpolates each channel to four phases per sample and keeps the extremes. prepare() sizes the
 * histories, positions and peaks together; process() hands each channel to processChannel, which
 * resumes from the stored position, so splitting a signal into different blocks does not change
 * the result.
 */
#include "dsp/TruePeakMeter.h"

#include "dsp/PolyphaseKernel.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace DSP
{

namespace
{
    using Lanes = juce::dsp::SIMDRegister<float>;
    // One register load takes the same tap of all phases, which fits the interleaved layout only
    // when a register has exactly oversampling lanes.
    static_assert (Lanes::size() == TruePeakMeter::oversampling, "one register lane per phase");
} // namespace

TruePeakMeter::TruePeakMeter()
{
    const PolyphaseKernel kernel (oversampling, tapsPerPhase, 8.0);
    coefficients = kernel.taps;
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
        // Writing each sample twice, K apart, leaves the K newest samples as one contiguous run.
        // At position 0 the sum reads indices 32 down to 1, at position 31 it reads 63 down to 32.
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
        // Keeping the signed maximum and minimum leaves the magnitude to the end of the block,
        // where -bottom turns the lowest value into a peak: lanes ranging from -0.9 to 0.7 give
        // 0.9.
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

    // The logarithm needs a peak above 0, so silence takes the -300 floor directly; a peak of 0.5
    // reads about -6.02.
    return peak > 0.0f ? std::max (-300.0f, 20.0f * std::log10 (peak)) : -300.0f;
}

} // namespace DSP
