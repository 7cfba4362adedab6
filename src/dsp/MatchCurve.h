#pragma once

#include "dsp/LongTermSpectrum.h"

#include <array>

namespace DSP
{
// The correction that moves a track's tonal balance towards a reference's: decibels per
// third-octave band (LongTermSpectrum's), scaled by an amount from 0 to 1. The overall level is
// taken out (loudness is matched elsewhere), the curve is limited to +-12 dB and smoothed over
// about an octave, so that as a filter it stays short and never rings.
struct MatchCurve
{
    static constexpr int numBands = LongTermSpectrum::numBands;
    static constexpr float limitDb = 12.0f;
    // Bands under this take the next band's correction.
    static constexpr double lowestShapedHz = 35.0;

    std::array<float, numBands> bandDb {};
    float amount = 0.0f;

    // False at amount 0 or with a flat curve: the chain then filters exactly as without one.
    bool active() const noexcept;
    // The scaled correction at a frequency: smooth between band centres, held beyond the ends.
    double gainDbAt (double hz) const noexcept;

    // Reference minus track, band by band; a band either lacks (over its rate's reach or far
    // under the rest) takes its nearest measured neighbour's value, and the bands under
    // lowestShapedHz the value of the first above it. Flat if either is empty.
    static MatchCurve between (const LongTermSpectrum& track, const LongTermSpectrum& reference, float amount);

    // This curve with a further correction added, limited and smoothed again (the amount kept).
    MatchCurve plus (const MatchCurve& further) const;
};
}
