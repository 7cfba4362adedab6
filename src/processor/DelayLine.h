#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Plain delay of `length` samples with a power-of-two mask, for the realtime dry path beside
// the linear-phase filter bank.
class DelayLine
{
public:
    DelayLine() { buffer.reserve (1024); }

    void setLength (int n)
    {
        length = n;
        if (n >= 2 && n <= 65536 && juce::isPowerOfTwo (n))
            mask = n - 1;
        buffer.assign ((size_t) juce::jmax (n, 0), 0.0f);
        // A shorter line must not leave the index outside the new buffer.
        if (position >= (int) buffer.size())
            position = 0;
    }

    // Pushes one input and returns the input of `length` samples ago. [audio thread]
    float process (float in) noexcept
    {
        const float out = buffer[(size_t) position];
        buffer[(size_t) position] = in;
        position = (position + 1) & mask;
        return out;
    }

    std::vector<float> buffer;
    int length = 0;
    int mask = 255;
    int position = 0;
};
