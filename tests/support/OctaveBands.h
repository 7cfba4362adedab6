/*
 * Compares the tonal balance of two recordings: one function reduces a buffer to eight octave
 * levels in dB, the other turns two such lists into one distance that ignores a plain gain
 * difference.
 */
#pragma once

#include "dsp/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <vector>

namespace testaudio
{
// Mean power per bin of both channels in the octave bands 63 Hz .. 8 kHz, in dB.
inline std::vector<double> octaveBands (const juce::AudioBuffer<float>& b, double rate)
{
    const int n = b.getNumSamples();
    int size = 1;
    while (size < n)
        size *= 2;
    DSP::RealFft fft (size);
    std::vector<double> power ((size_t) (size / 2 + 1), 0.0);
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        std::fill (fft.time(), fft.time() + size, 0.0f);
        std::copy (b.getReadPointer (c), b.getReadPointer (c) + n, fft.time());
        fft.forward();
        for (int k = 0; k <= size / 2; ++k)
            power[(size_t) k] += std::norm (fft.spectrum()[k]);
    }
    std::vector<double> bands;
    for (double centre = 62.5; centre < 8001.0; centre *= 2.0)
    {
        double sum = 0.0;
        int bins = 0;
        // A band runs from centre / sqrt 2 up to but not including centre * sqrt 2, so neighbours
        // share no bin: at 48 kHz and size 65536 the 1 kHz band takes bins 966 to 1930.
        for (int k = (int) std::ceil (centre / std::sqrt (2.0) * size / rate); k * rate / size < centre * std::sqrt (2.0); ++k, ++bins)
            sum += power[(size_t) k];
        bands.push_back (10.0 * std::log10 (sum / bins));
    }
    return bands;
}

// RMS over the octave bands of the difference, the overall level taken out.
inline double tonalDistance (const std::vector<double>& a, const std::vector<double>& b)
{
    // Differences of 2 and 4 dB have mean 3, leaving -1 and 1, so the distance is 1 dB.
    double mean = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        mean += (a[i] - b[i]) / (double) a.size();
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::pow (a[i] - b[i] - mean, 2.0);
    return std::sqrt (sum / (double) a.size());
}

}
