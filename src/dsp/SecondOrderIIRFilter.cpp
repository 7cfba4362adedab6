/*
 * Turns a 48 kHz coefficient set into a rate-independent description and rebuilds the set from it
 * for another rate. The constructor stores the gains, q and the angle, prepare() maps them to b0
 * to a2 and sizes the state, and process() runs the recursion, carrying z1 and z2 from block to
 * block.
 */
#include "dsp/SecondOrderIIRFilter.h"

#include <algorithm>
#include <cmath>

namespace DSP
{

SecondOrderIIRFilter::SecondOrderIIRFilter (double rb0, double rb1, double rb2, double ra1, double ra2)
    : referenceB0 (rb0), referenceB1 (rb1), referenceB2 (rb2), referenceA1 (ra1), referenceA2 (ra2),
      b0 (rb0), b1 (rb1), b2 (rb2), a1 (ra1), a2 (ra2)
{
    // Undoes the bilinear transform: with D = 1 + K / q + K * K, p is 4 * K * K / D and m is 4 /
    // D, so the root of p / m is K. A stable set keeps p and m above 0 and ra2 below 1, so the
    // root and divisions are defined.
    const double p = 1.0 + ra1 + ra2;
    const double m = 1.0 - ra1 + ra2;
    const double K = std::sqrt (p / m);
    q = K / ((2.0 - 2.0 * ra2) / m);
    referenceAngle = std::atan (K);
    dcGain = (rb0 + rb1 + rb2) / p;
    bandGain = (rb0 - rb2) / (1.0 - ra2);
    nyquistGain = (rb0 - rb1 + rb2) / m;
}

void SecondOrderIIRFilter::prepare (double newSampleRate, int newNumChannels)
{
    numChannels = std::max (0, newNumChannels);
    z1.assign ((size_t) numChannels, 0.0);
    z2.assign ((size_t) numChannels, 0.0);

    if (newSampleRate > 0.0)
        sampleRate = newSampleRate;

    if (sampleRate == 48000.0)
    {
        b0 = referenceB0;
        b1 = referenceB1;
        b2 = referenceB2;
        a1 = referenceA1;
        a2 = referenceA2;
        return;
    }

    // The angle is proportional to frequency over rate, so at 96000 it is half of referenceAngle.
    const double K = std::tan (referenceAngle * 48000.0 / sampleRate);
    const double norm = 1.0 / (1.0 + K / q + K * K);
    const double Vl = nyquistGain, Vb = bandGain, Vh = dcGain;
    b0 = (Vl + Vb * K / q + Vh * K * K) * norm;
    b1 = 2.0 * (Vh * K * K - Vl) * norm;
    b2 = (Vl - Vb * K / q + Vh * K * K) * norm;
    a1 = 2.0 * (K * K - 1.0) * norm;
    a2 = (1.0 - K / q + K * K) * norm;
}

void SecondOrderIIRFilter::reset()
{
    std::fill (z1.begin(), z1.end(), 0.0);
    std::fill (z2.begin(), z2.end(), 0.0);
}

void SecondOrderIIRFilter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), numChannels);
    const int numSamples = buffer.getNumSamples();

    for (int c = 0; c < channels; ++c)
    {
        float* const data = buffer.getWritePointer (c);
        double s1 = z1[(size_t) c], s2 = z2[(size_t) c];

        for (int i = 0; i < numSamples; ++i)
        {
            const double w = data[i] - a1 * s1 - a2 * s2;
            double y = b1 * s1 + b0 * w + b2 * s2;
            if (y >= -1e-8 && y <= 1e-8)
                y = 0.0;
            // s1 has to move to s2 before w replaces it. The state takes w, so zeroing a tiny y
            // does not disturb the recursion.
            s2 = s1;
            s1 = w;
            data[i] = (float) y;
        }

        z1[(size_t) c] = s1;
        z2[(size_t) c] = s2;
    }
}

} // namespace DSP
