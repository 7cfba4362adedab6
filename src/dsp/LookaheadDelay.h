#pragma once

#include <cstddef>
#include <vector>

namespace DSP
{

// The look-ahead delay shared by the limiter and the compressor: writes x and returns the
// sample written lookaheadSamples - 1 calls ago (1 call when lookaheadSamples is 1); with no
// delay buffer it returns x itself. [audio thread]
template <typename T>
inline T lookaheadDelay (std::vector<T>& buffer, int& writePosition, int lookaheadSamples, T x) noexcept
{
    if (lookaheadSamples <= 0 || buffer.empty())
        return x;

    int readPosition = writePosition + 1;
    if (readPosition == lookaheadSamples)
        readPosition = 0;

    const T delayed = buffer[(size_t) readPosition];
    buffer[(size_t) writePosition] = x;

    if (++writePosition == lookaheadSamples)
        writePosition = 0;
    return delayed;
}

// How many samples lookaheadDelay holds a sample back.
inline int lookaheadDelayLength (int lookaheadSamples) noexcept
{
    return lookaheadSamples <= 0 ? 0 : (lookaheadSamples == 1 ? 1 : lookaheadSamples - 1);
}

} // namespace DSP
