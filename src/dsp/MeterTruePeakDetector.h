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

    // The same reading of one channel for a region that arrives in pieces, in order: any piece
    // lengths give what measure() gives for the whole region.
    class Stream
    {
    public:
        explicit Stream (const MeterTruePeakDetector& detector);
        void add (const float* samples, int numSamples);
        // The same, where the caller knows the samples' largest magnitude already.
        void add (const float* samples, int numSamples, float peakOfThese);
        float peak() const;

    private:
        const MeterTruePeakDetector& detector;
        // The last tapsPerPhase samples before the next piece, then the piece.
        std::vector<float> window;
        alignas (16) float highest[4] {};
        alignas (16) float lowest[4] {};
        float samplePeak = 0.0f;
    };

    static int oversamplingFor (double sampleRate) noexcept;
    int getOversampling() const noexcept { return factor; }

private:
    float measureChannel (const float* samples, int numSamples) const;

    int factor = 1;
    int tapsPerPhase = 1;
    // Four lanes per tap row, one per phase (lanes past the factor are 0): taps[k * 4 + p] weighs
    // x[n - k] for the point p / factor samples after x[n - tapsPerPhase / 2] (centre of the kernel).
    std::vector<float> taps;
    // No interpolated point exceeds this times the largest sample it is read from (the largest
    // phase's sum of |taps|, with room for float rounding): stretches too quiet to raise the
    // peak are passed over.
    float bound = 1.0f;
};

} // namespace DSP
