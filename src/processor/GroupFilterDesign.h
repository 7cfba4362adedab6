#pragma once

#include "dsp/MatchCurve.h"

#include <array>
#include <vector>

// The equaliser's bands are differences of low-passes, each times a gain, and each group (low,
// mid, high) is a sum of bands: so each group is one linear-phase FIR whose taps are the same
// sums of the low-passes' taps. Band k < splits - 1 lies between splits k and k + 1; the last
// band is the dry signal (delayed by taps / 2) minus the last low-pass. Bands 0-2 form the low
// group, 3-6 the mid group, the rest the high group. Kernels are indexed by delay. A first split
// at 0 Hz (an empty low-pass) lets the first band reach down to DC: with every gain 1 the
// three kernels then sum to the plain delay.
std::array<std::vector<float>, 3> designGroupFilters (int taps, double sampleRate, const std::vector<double>& splits,
                                                      const std::vector<float>& bandGains);

// The match correction folded into the three kernels: each is convolved with the correction's
// zero-phase impulse response, windowed to the kernels' length, and cut back to that length, so
// the filters keep their length, delay and linear phase. Leaves them untouched when the curve is
// not active.
void applyMatchCurve (std::array<std::vector<float>, 3>& kernels, const DSP::MatchCurve& curve, double sampleRate);
