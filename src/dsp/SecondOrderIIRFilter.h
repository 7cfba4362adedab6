#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace DSP
{

// Multi-channel second-order filter given by a coefficient set valid at 48 kHz; prepare() derives
// the set with the same dc, band and nyquist gains for any other rate.
class SecondOrderIIRFilter
{
public:
    SecondOrderIIRFilter (double b0, double b1, double b2, double a1, double a2);
    virtual ~SecondOrderIIRFilter() = default;

    // Allocates and clears the state for numChannels; a rate of 0 or below keeps the previous one.
    virtual void prepare (double sampleRate, int numChannels);
    // Clears the state.
    virtual void reset();

    // [audio thread] filters the first min(buffer channels, numChannels) channels in place.
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    double referenceB0, referenceB1, referenceB2, referenceA1, referenceA2;
    double b0, b1, b2, a1, a2;
    double q;
    double nyquistGain;
    double bandGain;
    double dcGain;
    double referenceAngle;
    double sampleRate = 48000.0;
    int numChannels = 0;
    std::vector<double> z1, z2;
};

} // namespace DSP
