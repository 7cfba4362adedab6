#pragma once

#include "dsp/PolyphaseKernel.h"

namespace DSP
{

// The true peak of a finished region, for the offline run: the largest magnitude of the
// band-limited signal through the samples, the samples outside the region taken as silence.
// A 4x oversampled scan finds every crest that could be the largest; each such crest is then
// located on a 64x grid, so the result is within a few thousandths of a dB of the crest
// (tones up to 0.46 of the rate) instead of up to 0.7 dB under it as a plain 4x reading can be.
class TruePeakDetector
{
public:
    static constexpr int scanPhases = 4;
    static constexpr int finePhases = 64;
    static constexpr int tapsPerPhase = 64;

    TruePeakDetector();

    // Linear true peak over samples [start, end) of every channel; 0 for an empty region.
    float measure (const float* const* channels, int numChannels, int start, int end) const;

private:
    float measureChannel (const float* samples, int numSamples, float peak) const;

    PolyphaseKernel scan;
    PolyphaseKernel fine;
};

} // namespace DSP
