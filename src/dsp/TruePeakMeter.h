#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace DSP
{

// True-peak meter after ITU-R BS.1770-4: every channel is oversampled 4x by a polyphase
// windowed-sinc interpolator and the largest magnitude is kept since the last reset. One of the
// four phases reproduces the input samples exactly, so the true peak is never below the sample peak.
// No locking of its own: the owner serialises prepare, reset, process and the reading of results.
class TruePeakMeter
{
public:
    static constexpr int oversampling = 4;
    static constexpr int tapsPerPhase = 32;

    TruePeakMeter();

    // Allocates the per-channel state; a rate of 0 or below keeps the previous rate.
    void prepare (double sampleRate, int numChannels);
    // Clears the peaks and the interpolator history.
    void reset();
    // [audio thread] measures the first min(block channels, prepared channels) channels.
    void process (const juce::AudioBuffer<float>& block) noexcept;

    // Linear true peak of a channel since the last reset (0 for a channel that was not prepared).
    float getTruePeak (int channel) const;
    // Largest true peak over all channels in dBTP; -300 when there is none.
    float getMaxTruePeakDb() const;

    double sampleRate = 48000.0;
    int numChannels = 0;

private:
    void processChannel (int channel, const float* samples, int numSamples) noexcept;

    // Taps by phase, interleaved: coefficients[k * oversampling + p] is tap k of phase p.
    std::vector<float> coefficients;
    // Per channel a history of 2 * tapsPerPhase written twice, so the taps read it without wrapping.
    std::vector<std::vector<float>> histories;
    std::vector<int> positions;
    std::vector<float> peaks;
};

} // namespace DSP
