#pragma once

#include "dsp/Biquad.h"

namespace DSP
{

// The low cut: a fourth-order Butterworth high-pass per channel, two second-order sections in
// double precision. 3 dB down at its corner, 24 dB per octave below it, flat above it, no
// latency and no pre-ringing (minimum phase), and DC is gone whatever the sample rate: what a
// linear-phase FIR of a few hundred taps cannot do near 0 Hz.
class LowCutFilter
{
public:
    LowCutFilter() = default;
    LowCutFilter (double cornerHz, double sampleRate) noexcept { setCorner (cornerHz, sampleRate); }

    // [message or worker thread] A corner at or below 0 Hz passes everything. The state is
    // kept, so a new corner does not click.
    void setCorner (double cornerHz, double sampleRate) noexcept;
    double getCornerHz() const noexcept { return cornerHz; }
    void reset() noexcept;
    // [audio thread] carries on from another filter's state (its corner may differ: the
    // states are taken as they are, which leaves a small transient at a new corner).
    void takeStateFrom (const LowCutFilter& other) noexcept;

    // [audio thread or worker] In place; channel 0 or 1.
    void process (int channel, float* samples, int n) noexcept;
    // Both channels in one pass: their recursions run side by side instead of one after the
    // other (the same arithmetic, so the same bits).
    void process (float* left, float* right, int n) noexcept;

private:
    void flushSubnormals() noexcept;

    static constexpr int numSections = 2;
    Biquad sections[2][numSections];

    double cornerHz = 0.0;
};

} // namespace DSP
