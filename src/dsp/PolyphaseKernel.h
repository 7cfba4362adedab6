#pragma once

#include <cstddef>
#include <vector>

namespace DSP
{

// Taps of a band-limited interpolator split into phases: a Kaiser-windowed sinc cut at the
// input's Nyquist frequency, centred on an input sample so that phase 0 is a pure delay of
// tapsPerPhase / 2 samples. With x[n - k] as input, the sum over k of tap (p, k) * x[n - k] is
// the signal at n - tapsPerPhase / 2 + p / phases. Each phase has unity gain at DC.
struct PolyphaseKernel
{
    PolyphaseKernel (int phases, int tapsPerPhase, double beta);

    float tap (int phase, int k) const noexcept { return taps[(std::size_t) (k * phases + phase)]; }

    int phases;
    int tapsPerPhase;
    // Interleaved by phase: taps[k * phases + p] is tap k of phase p.
    std::vector<float> taps;
};

} // namespace DSP
