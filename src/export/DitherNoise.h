#pragma once

#include "export/AudioExportWriter.h"

#include "dsp/Biquad.h"

#include <random>
#include <vector>

// The noise AudioExportWriter::addDither adds, handed out block by block: the noise runs
// through the first channel's whole length before the second's begins, so each channel gets
// its own generator, set where the whole-track sequence reaches that channel. Any block
// lengths give addDither's samples exactly.
class DitherNoise
{
public:
    // framesPerChannel: the length of the whole track, which fixes where each channel starts.
    DitherNoise (int bitDepth, DitherType type, double sampleRate, int numChannels, juce::int64 framesPerChannel);

    // Whether there is any noise to add (none at 32 bits or without dither).
    bool isActive() const noexcept { return active; }

    // Adds the next n samples of channel c's noise to samples.
    void add (int c, float* samples, int n) noexcept;

    // The band-pass that shapes the POW-r2 noise.
    static DSP::Biquad powR2Shape (double sampleRate);

private:
    struct Channel
    {
        std::mt19937 random;
        float carried = 0.0f;
        DSP::Biquad bandPass;
    };

    float draw (std::mt19937& random) const noexcept
    {
        return (float) random() / 4294967296.0f * (2.0f * lsb) - lsb;
    }

    bool active = false;
    DitherType type = DitherType::none;
    float lsb = 0.0f;
    std::vector<Channel> channels;
};
