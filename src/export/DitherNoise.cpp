/*
 * Produces dither as if one generator ran through the channels one after another, while callers
 * ask for it in blocks. The constructor does the costly part, stepping the generator through each
 * channel but the last and saving its state where the next begins. Each add then advances only its
 * own channel, so a channel's blocks must come in track order, though channels may interleave.
 */
#include "export/DitherNoise.h"

#include <cmath>

DSP::Biquad DitherNoise::powR2Shape (double sampleRate)
{
    DSP::Biquad bandPass;
    bandPass.type = DSP::bandPass;
    // The frequency is a fraction of the sample rate: 200 Hz at 48000 is about 0.00417.
    bandPass.frequency = 200.0 / sampleRate;
    bandPass.q = 0.707;
    bandPass.gainDb = -12.0;
    bandPass.calculateCoefficients();
    return bandPass;
}

DitherNoise::DitherNoise (int bitDepth, DitherType ditherType, double sampleRate, int numChannels, juce::int64 framesPerChannel)
    : active (bitDepth != 32 && ditherType != DitherType::none), type (ditherType)
{
    if (! active)
        return;
    // One step of the word with full scale at 1: 1/32768 for 16 bits.
    lsb = (float) (1.0 / std::pow (2.0, bitDepth - 1));

    const auto bandPass = powR2Shape (sampleRate);

    // Walks the whole-track sequence once to find where each channel starts; only the
    // triangular noise carries a value from one channel into the next.
    std::mt19937 random (5489u);
    float carried = draw (random);
    channels.resize ((size_t) std::max (0, numChannels));
    for (auto& channel : channels)
    {
        channel.random = random;
        channel.carried = carried;
        channel.bandPass = bandPass;
        channel.bandPass.z1 = channel.bandPass.z2 = 0.0;
        if (&channel == &channels.back())
            break;
        // This must repeat the step in add exactly, or later channels would start from the wrong
        // carried value.
        if (type == DitherType::triangular)
            for (juce::int64 i = 0; i < framesPerChannel; ++i)
            {
                const float a = std::abs (draw (random));
                carried = carried > 0.0f ? carried - a : carried + a;
            }
        else
            random.discard ((unsigned long long) framesPerChannel);
    }
}

void DitherNoise::add (int c, float* samples, int n) noexcept
{
    if (! active || c < 0 || c >= (int) channels.size())
        return;
    auto& ch = channels[(size_t) c];
    switch (type)
    {
        case DitherType::rectangular:
            for (int i = 0; i < n; ++i)
                samples[i] += draw (ch.random);
            break;
        case DitherType::triangular:
            for (int i = 0; i < n; ++i)
            {
                const float a = std::abs (draw (ch.random));
                // Moving against the sign keeps the value within one step either way: 0.3 less 0.5
                // gives -0.2, then 0.6 more gives 0.4.
                ch.carried = ch.carried > 0.0f ? ch.carried - a : ch.carried + a;
                samples[i] += ch.carried;
            }
            break;
        case DitherType::powR2:
            for (int i = 0; i < n; ++i)
                samples[i] += (float) ch.bandPass.process ((double) draw (ch.random));
            break;
        case DitherType::none:
            break;
    }
}
