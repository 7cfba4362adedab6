#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// Plain delay of `length` samples with a power-of-two mask, for the dry path beside the
// linear-phase filter bank.
template <typename T>
class BasicDelayLine
{
public:
    BasicDelayLine() { buffer.reserve (1024); }

    void setLength (int n)
    {
        length = n;
        if (n >= 2 && n <= 65536 && juce::isPowerOfTwo (n))
            mask = n - 1;
        buffer.assign ((size_t) juce::jmax (n, 0), T (0));
        // A shorter line must not leave the index outside the new buffer.
        if (position >= (int) buffer.size())
            position = 0;
    }

    // Pushes one input and returns the input of `length` samples ago.
    T process (T in) noexcept
    {
        T out = buffer[(size_t) position];
        buffer[(size_t) position] = in;
        position = (position + 1) & mask;
        return out;
    }

    std::vector<T> buffer;
    int length = 0;
    int mask = 255;
    int position = 0;
};

using DelayLine = BasicDelayLine<float>;

// Four-lane delay of the offline run: every new set-up also starts at the first slot.
class SimdDelayLine : public BasicDelayLine<juce::dsp::SIMDRegister<float>>
{
public:
    void setLength (int n)
    {
        BasicDelayLine::setLength (n);
        position = 0;
    }
};
