#pragma once

#include "dsp/AudioAnalysis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Components::Modules
{

// The figures of the last run under the knobs: integrated loudness, loudness range, sample peak
// and true peak of the processed region and of the same region of the source, and a plain
// warning when the master's true peak is over 0 dBTP or over the ceiling. The buffers are
// measured on a thread of its own; the timer shows the result when it is ready.
// [message thread] except the measuring thread.
class MasterFigures : public juce::Component,
                      private juce::Timer
{
public:
    struct Figures
    {
        AudioAnalysis source, master;
        float ceilingDb = 0.0f;
        bool truePeakOn = false;
    };

    MasterFigures();
    // Waits for a measurement still running.
    ~MasterFigures() override;

    // Measures [from, to) of both buffers (fractions of each) and shows the figures when done.
    // A newer call wins over one still running.
    void measure (std::shared_ptr<juce::AudioBuffer<float>> source, double sourceRate,
                  std::shared_ptr<juce::AudioBuffer<float>> master, double masterRate,
                  double from, double to, float ceilingDb, bool truePeakOn);
    // No figures (a new track).
    void clear();

    bool isMeasuring() const { return running.load(); }
    const std::optional<Figures>& getFigures() const { return shown; }
    // What the two lines read, for people and for tests.
    juce::String sourceLine() const;
    juce::String masterLine() const;
    juce::String warningText() const;

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;
    void join();

    std::thread worker;
    std::atomic<bool> running { false };
    std::atomic<int> generation { 0 };
    std::mutex resultLock;
    std::optional<Figures> result; // guarded by resultLock
    int resultGeneration = 0;      // guarded by resultLock
    std::optional<Figures> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterFigures)
};

} // namespace Components::Modules
