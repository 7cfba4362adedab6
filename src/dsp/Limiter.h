#pragma once

#include "dsp/Envelope.h"
#include "dsp/LookaheadDelay.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace DSP
{

// Look-ahead peak limiter: divides the delayed signal by the detector's envelope whenever that
// envelope exceeds 1, then applies the ceiling. The detector sees the undelayed input.
template <typename T>
class Limiter : public IDSP
{
public:
    Limiter()
    {
        envelope.setTimes (0.0f, 20.0f, sampleRate);
    }

    // [message or worker thread] allocates the delay; the envelope's value is kept.
    void setup (double newSampleRate, float releaseMs, float ceilingDb, float newLookaheadMs)
    {
        sampleRate = newSampleRate;
        envelope.setTimes (0.0f, releaseMs, sampleRate);

        lookaheadMs = newLookaheadMs;
        lookaheadSamples = (int) std::ceil (lookaheadMs * sampleRate * 0.001);
        delayBuffer.assign ((size_t) std::max (0, lookaheadSamples), T (0));

        // A shorter delay than before must not leave the write index outside it.
        if (writePosition >= lookaheadSamples || writePosition < 0)
            writePosition = 0;

        ceilingGain = (T) std::pow (10.0, ceilingDb * 0.05);
        inputGain = T (1);
        outputGain = T (1);
    }

    // [audio thread] The delay is lookaheadSamples - 1 samples (1 when lookaheadSamples is 1).
    inline T process (T x) noexcept
    {
        x = x * inputGain;

        T delayed = lookaheadDelay (delayBuffer, writePosition, lookaheadSamples, x);

        envelope.process (x);

        if (envelope.value > T (1))
            delayed = delayed / envelope.value;

        return delayed * ceilingGain * outputGain;
    }

    float lookaheadMs = 1.0f;
    double sampleRate = 44100.0;
    std::vector<T> delayBuffer = std::vector<T> (45, T (0));
    T ceilingGain = T (1);
    int writePosition = 0;
    int lookaheadSamples = 45;
    T inputGain = T (1);
    T outputGain = T (1);
    Envelope<T> envelope;
};

} // namespace DSP
