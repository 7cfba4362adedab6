/*
 * Reduces a track to mid and side power densities in third-octave bands. analyse passes over the
 * frames twice: the first pass finds each frame's K-weighted loudness and from these the gate, the
 * second adds up the power spectra of the frames above it, which are then averaged and smoothed
 * into bands. The other methods read or shift the resulting levels. A result with framesCounted 0
 * counts as empty, and measured and movedBy treat it as having no content.
 */
#include "dsp/LongTermSpectrum.h"

#include "dsp/RealFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace DSP
{
namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

std::complex<double> biquadAt (const double (&b)[3], const double (&a)[3], double omega)
{
    // Evaluates the transfer function on the unit circle, where a delay of one sample is e^(-j
    // omega).
    const auto z1 = std::polar (1.0, -omega), z2 = std::polar (1.0, -2.0 * omega);
    return (b[0] + b[1] * z1 + b[2] * z2) / (a[0] + a[1] * z1 + a[2] * z2);
}

// The power response of BS.1770's K-weighting, from its 48 kHz filters; above 24 kHz it stays at
// its top value (the high shelf has long levelled out there).
double kWeightingPower (double hz)
{
    static constexpr double shelfB[3] { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    static constexpr double shelfA[3] { 1.0, -1.69065929318241, 0.73248077421585 };
    static constexpr double highPassB[3] { 1.0, -2.0, 1.0 };
    static constexpr double highPassA[3] { 1.0, -1.99004745483398, 0.99007225036621 };
    const double omega = 2.0 * pi * std::min (hz, 23999.0) / 48000.0;
    // Filters in series multiply, and the squared magnitude of the product is the power gain. At 0
    // Hz the high-pass numerator sums to zero, so the weight is 0.
    return std::norm (biquadAt (shelfB, shelfA, omega) * biquadAt (highPassB, highPassA, omega));
}

double toDb (double power)
{
    // The floor keeps the logarithm finite: no power reads as -300 dB.
    return 10.0 * std::log10 (std::max (power, 1.0e-30));
}
}

double LongTermSpectrum::bandCentreHz (int band) noexcept
{
    // Three bands to the octave: band 20 gives 2000 Hz and band 14 gives 500 Hz.
    return 1000.0 * std::pow (2.0, (band - 17) / 3.0);
}

float LongTermSpectrum::totalDb (int band) const noexcept
{
    const auto k = (size_t) band;
    // The levels add as powers, not as decibels: mid and side both at -20 give about -17.
    return (float) toDb (std::pow (10.0, midDb[k] / 10.0) + std::pow (10.0, sideDb[k] / 10.0));
}

bool LongTermSpectrum::measured (int band) const noexcept
{
    // At 44.1 kHz the limit is 19845 Hz, which leaves out band 30 at about 20159 Hz. The loop
    // below applies the same limit, so such a band cannot set the loudest level either.
    if (empty() || bandCentreHz (band) >= 0.45 * sampleRate)
        return false;
    float loudest = -300.0f;
    for (int k = 0; k < numBands; ++k)
        if (bandCentreHz (k) < 0.45 * sampleRate)
            loudest = std::max (loudest, totalDb (k));
    return totalDb (band) > loudest - 60.0f;
}

LongTermSpectrum LongTermSpectrum::movedBy (const LongTermSpectrum& before, const LongTermSpectrum& after) const
{
    auto moved = *this;
    if (before.empty() || after.empty())
        return moved;
    for (int k = 0; k < numBands; ++k)
        if (before.measured (k) && after.measured (k))
        {
            // The same change goes to mid and side, so the ratio between them in the band stays as
            // it was.
            const float change = after.totalDb (k) - before.totalDb (k);
            moved.midDb[(size_t) k] += change;
            moved.sideDb[(size_t) k] += change;
        }
    return moved;
}

LongTermSpectrum LongTermSpectrum::analyse (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    LongTermSpectrum result;
    result.sampleRate = sampleRate;
    result.midDb.fill (-300.0f);
    result.sideDb.fill (-300.0f);
    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (channels == 0 || sampleRate <= 0.0)
        return result;

    // About 170 ms frames: fine enough for the lowest third octave, short enough to gate like a
    // loudness meter's 400 ms blocks; half-overlapping Hann windows.
    int size = 1024;
    // 44.1 and 48 kHz both give 8192 samples, 96 kHz gives 16384.
    while (size < sampleRate / 6.0)
        size *= 2;
    const int hop = size / 2;
    const int bins = size / 2 + 1;
    std::vector<float> window ((size_t) size);
    double windowPower = 0.0;
    for (int i = 0; i < size; ++i)
    {
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / size));
        windowPower += (double) window[(size_t) i] * window[(size_t) i];
    }
    std::vector<double> kWeights ((size_t) bins);
    // Only half of the spectrum is summed, so a bin also stands for its mirror image, except 0 Hz
    // and the Nyquist bin, which have none.
    for (int b = 0; b < bins; ++b)
        kWeights[(size_t) b] = kWeightingPower (b * sampleRate / size) * (b == 0 || b == bins - 1 ? 1.0 : 2.0);

    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (std::min (1, channels - 1));
    RealFft midFft (size), sideFft (size);
    // The frame's mid and side spectra; returns its K-weighted loudness of two channels.
    const auto transform = [&] (int start)
    {
        // Both spectra stay in midFft and sideFft after the call; the second pass reads them
        // there.
        float* m = midFft.time();
        float* s = sideFft.time();
        for (int i = 0; i < size; ++i)
        {
            const int j = start + i;
            const float l = j < n ? left[j] : 0.0f, r = j < n ? right[j] : 0.0f;
            m[i] = 0.5f * (l + r) * window[(size_t) i];
            s[i] = 0.5f * (r - l) * window[(size_t) i];
        }
        midFft.forward();
        sideFft.forward();
        double weighted = 0.0;
        for (int b = 0; b < bins; ++b)
            weighted += kWeights[(size_t) b] * (std::norm (midFft.spectrum()[b]) + std::norm (sideFft.spectrum()[b]));
        // L^2 + R^2 = 2 (M^2 + S^2); the one-sided bins hold the frame's mean square times size * windowPower.
        return -0.691 + toDb (2.0 * weighted / (size * windowPower));
    };

    // Rounds up so that the last samples are covered, with zeros past the end: 20000 samples at
    // size 8192 give 4 frames, the last from 12288 to 20480.
    const int frames = n <= size ? 1 : 1 + (n - size + hop - 1) / hop;
    std::vector<double> loudness ((size_t) frames);
    double sum = 0.0;
    int above = 0;
    for (int f = 0; f < frames; ++f)
    {
        loudness[(size_t) f] = transform (f * hop);
        if (loudness[(size_t) f] > -70.0)
        {
            // Undoes the loudness formula, since the mean is taken over powers.
            sum += std::pow (10.0, (loudness[(size_t) f] + 0.691) / 10.0);
            ++above;
        }
    }
    if (above == 0)
        return result;
    // Frames averaging -14 LUFS put the gate at -24; a quiet track's gate stops at -70.
    const double gate = std::max (-70.0, -0.691 + toDb (sum / above) - 10.0);

    std::vector<double> midPower ((size_t) bins, 0.0), sidePower ((size_t) bins, 0.0);
    for (int f = 0; f < frames; ++f)
    {
        if (loudness[(size_t) f] <= gate)
            continue;
        // The gate is known only after all frames are measured, so the spectra are computed again
        // rather than kept for the whole track.
        transform (f * hop);
        for (int b = 0; b < bins; ++b)
        {
            midPower[(size_t) b] += std::norm (midFft.spectrum()[b]);
            sidePower[(size_t) b] += std::norm (sideFft.spectrum()[b]);
        }
        // With finite samples the loudest frame always gets here, as it cannot lie 10 below the
        // mean, so the division by framesCounted below has at least 1.
        ++result.framesCounted;
    }

    // Densities per hertz, smoothed over a third of an octave with a Gaussian in log frequency
    // (at least the nearest bin, where the bins are wider than the band).
    const double density = 2.0 / (result.framesCounted * sampleRate * windowPower);
    const double binHz = sampleRate / size;
    for (int k = 0; k < numBands; ++k)
    {
        const double centre = bandCentreHz (k);
        double weights = 0.0, mid = 0.0, side = 0.0;
        // Half an octave either side is three standard deviations of the Gaussian (1/6 octave): at
        // 48 kHz band 17 takes bins 120 to 242. Bin 0 is left out, as its logarithm is not finite.
        const int from = std::max (1, (int) std::floor (centre * std::pow (2.0, -0.5) / binHz));
        const int to = std::min (bins - 1, (int) std::ceil (centre * std::pow (2.0, 0.5) / binHz));
        for (int b = from; b <= to; ++b)
        {
            const double octaves = std::log2 (b * binHz / centre);
            const double w = std::exp (-0.5 * (octaves / (1.0 / 6.0)) * (octaves / (1.0 / 6.0)));
            weights += w;
            mid += w * midPower[(size_t) b];
            side += w * sidePower[(size_t) b];
        }
        // A centre far above the top bin leaves the loop empty and weights at 0. The clamp then
        // picks the top bin, and measured turns such a band down by its frequency.
        if (weights < 1.0e-3)
        {
            const int nearest = juce::jlimit (1, bins - 1, (int) std::lround (centre / binHz));
            weights = 1.0;
            mid = midPower[(size_t) nearest];
            side = sidePower[(size_t) nearest];
        }
        result.midDb[(size_t) k] = (float) toDb (density * mid / weights);
        result.sideDb[(size_t) k] = (float) toDb (density * side / weights);
    }
    return result;
}
}
