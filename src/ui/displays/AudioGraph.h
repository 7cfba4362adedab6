#pragma once

#include "ui/widgets/VxComponent.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

namespace Components::Modules
{

// Plotting base of the spectrum analyser: a logarithmic frequency axis, a pre-rendered grid,
// the mono sample ring fed by the audio thread and the snapshot handed to the message thread.
class AudioGraph : public VxComponent
{
public:
    static constexpr int ringSize = 4096;
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;

    explicit AudioGraph (VxComponent* ownerToReportTo = nullptr);

    // [audio thread] Mixes two channels to mono into the ring; every 2048 samples, when the
    // previous snapshot has been analysed, copies the latest 2048 samples into fftData.
    void pushSamples (const float* left, const float* right, int numSamples) noexcept;

    // [message thread] Analyses the pending snapshot into spectrumPath (W x H).
    void computeSpectrum (float width, float height);
    // [message thread] Grid lines and labels for the current size into background.
    void buildBackground();

    double xForFrequency (double frequency, double width) const;

    juce::Image background;
    bool backgroundReady = false;
    double maxFrequency = 20000.0, minFrequency = 20.0;
    double logMax = 0.0, logMin = 0.0, logRange = 1.0;
    std::array<double, 8> gridFrequencies { 50, 100, 200, 500, 1000, 2000, 5000, 10000 };
    std::array<juce::String, 8> frequencyLabels { "50 Hz", "100 Hz", "200 Hz", "500 Hz", "1 kHz", "2 kHz", "5 kHz", "10 kHz" };
    std::array<double, 9> gridLevels { 12, 6, 3, 0, -3, -6, -12, -24, -36 };
    std::array<juce::String, 9> levelLabels { "+12 dB", "+6 dB", "+3 dB", "0 dB", "-3 dB", "-6 dB", "-12 dB", "-24 dB", "-36 dB" };
    static constexpr int levelLabelHeight = 9;
    juce::Path spectrumPath;
    bool pathReady = false;

    // Written only by the audio thread.
    std::array<float, ringSize> sampleRing {};
    int ringMask = ringSize - 1;
    int writeIndex = 0;
    // Audio thread fills it while snapshotReady is false; the message thread reads it while true.
    std::array<float, 2 * fftSize> fftData {};
    std::array<float, fftSize> window {};
    // Set with the display's sample rate by the thread that starts the device.
    std::atomic<double> sampleRateForAxis { 44100.0 };
    std::atomic<bool> snapshotReady { false };
    juce::dsp::FFT fft { fftOrder };

private:
    void takeSnapshot() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioGraph)
};

} // namespace Components::Modules
