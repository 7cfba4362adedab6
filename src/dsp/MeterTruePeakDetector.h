#pragma once

#include <vector>

namespace DSP
{

// The true peak of a finished region as a BS.1770 true-peak meter reads it, so that a master
// scaled by it reads on its ceiling in the meters it will be judged by. The signal is oversampled
// to about 192 kHz (4x below 96 kHz, 2x below 192 kHz, not at all from there on) through a short
// Hann-windowed sinc, and the reading is never below the sample peak. Such a meter misses crests
// between its grid points and misreads content close to the Nyquist frequency: the exact crest of
// the band-limited signal (TruePeakDetector) is often above this reading, by up to 1 or 2 dB on
// limited masters rich in high frequencies. The samples before the region are taken as silence.
class MeterTruePeakDetector
{
public:
    static constexpr int interpolatorTaps = 49;

    explicit MeterTruePeakDetector (double sampleRate);

    // Linear peak over samples [start, end) of every channel; 0 for an empty region.
    float measure (const float* const* channels, int numChannels, int start, int end) const;

    static int oversamplingFor (double sampleRate) noexcept;
    int getOversampling() const noexcept { return factor; }

private:
    float measureChannel (const float* samples, int numSamples) const;

    int factor = 1;
    int tapsPerPhase = 1;
    // Four lanes per tap row, one per phase (lanes past the factor are 0): taps[k * 4 + p] weighs
    // x[n - k] for the point p / factor samples after x[n - tapsPerPhase / 2] (centre of the kernel).
    std::vector<float> taps;
};

} // namespace DSP
