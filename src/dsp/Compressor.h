#pragma once

#include "dsp/Envelope.h"
#include "dsp/LookaheadDelay.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace DSP
{

// Look-ahead feed-forward compressor in decibels with a soft knee, keyed by its own input or by
// a separate key signal.
template <typename T>
class Compressor : public IDSP
{
public:
    // [message or worker thread] allocates the delay; the envelope's value is kept.
    void setup (double newSampleRate, float attackMs, float releaseMs, float newThresholdDb, float newRatio,
                float newLookaheadMs)
    {
        sampleRate = newSampleRate;
        envelope.setTimes (attackMs, releaseMs, sampleRate);

        lookaheadMs = newLookaheadMs;
        // 0.001 as it rounds in single precision: it decides the sample count at exact multiples.
        lookaheadSamples = (int) std::ceil (lookaheadMs * sampleRate * 0.0010000000474974513);

        ratio = newRatio;
        thresholdDb = newThresholdDb;
        thresholdGain = (T) std::pow (10.0, thresholdDb * 0.05);

        setKnee (0.35f);

        inputGain = T (1);
        outputGain = T (1);
        delayBuffer.assign ((size_t) std::max (0, lookaheadSamples), T (0));

        // A shorter delay than before must not leave the write index outside it.
        if (writePosition >= lookaheadSamples || writePosition < 0)
            writePosition = 0;
    }

    void setKnee (float factor)
    {
        kneeFactor = factor;
        kneeWidthDb = thresholdDb * kneeFactor * -1.0f;
        kneeLowDb = (float) (thresholdDb - kneeWidthDb * 0.5);
        kneeHighDb = (float) (thresholdDb + kneeWidthDb * 0.5);
    }

    // [audio thread] self-keyed: the key is the gained input.
    inline T process (T x) noexcept
    {
        return process (x, x * inputGain);
    }

    // [audio thread] keyed by key, which is not scaled by inputGain.
    inline T process (T x, T key) noexcept
    {
        x = x * inputGain;

        T delayed = lookaheadDelay (delayBuffer, writePosition, lookaheadSamples, x);

        envelope.process (key);
        const T v = envelope.value;
        const T levelDb = T (20) * std::log10 (v);

        if (thresholdGain > v)
            return delayed;

        T slope = (T) (1.0 - 1.0 / ratio);

        if (kneeWidthDb > 0 && kneeLowDb < levelDb && levelDb < kneeHighDb)
            slope = (T) (((levelDb - kneeLowDb) / kneeWidthDb) * 0.5 * slope);

        const T gain = (T) std::pow (10.0, (thresholdDb - levelDb) * slope * 0.05);
        return gain * outputGain * delayed;
    }

    float lookaheadMs = 0.0f;
    double sampleRate = 44100.0;
    std::vector<T> delayBuffer;
    T thresholdGain = T (1);
    float thresholdDb = 0.0f;
    float ratio = 1.0f;
    float kneeFactor = 0.35f;
    float kneeWidthDb = 0.0f;
    float kneeLowDb = 0.0f;
    float kneeHighDb = 0.0f;
    int writePosition = 0;
    int lookaheadSamples = 0;
    T inputGain = T (1);
    T outputGain = T (1);
    Envelope<T> envelope;
};

} // namespace DSP
