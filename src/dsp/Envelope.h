#pragma once

#include "dsp/IDSP.h"

#include <cmath>

namespace DSP
{

// Coefficient of a one-pole follower that covers 99 % of a step in ms milliseconds.
// 0 ms gives 0: the follower jumps to its input at once.
inline float timeCoefficient (float ms, double sampleRate)
{
    return (float) std::pow (0.01, 1.0 / (ms * sampleRate * 0.001));
}

// One-pole peak follower with separate attack and release.
template <typename T>
class Envelope : public IDSP
{
public:
    void setTimes (float attackMs, float releaseMs, double newSampleRate)
    {
        sampleRate = newSampleRate;
        attackCoefficient = (T) timeCoefficient (attackMs, sampleRate);
        releaseCoefficient = (T) timeCoefficient (releaseMs, sampleRate);
    }

    // [audio thread]
    inline T process (T x) noexcept
    {
        const T s = std::abs (x);
        const T c = s > value ? attackCoefficient : releaseCoefficient;
        value = (value - s) * c + s;
        return value;
    }

    void reset() override { value = T (0); }

    T value = T (0);
    T attackCoefficient = T (0);
    T releaseCoefficient = T (0);
    double sampleRate = 44100.0;
};

} // namespace DSP
