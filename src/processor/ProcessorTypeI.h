#pragma once

#include "base/ControlTable.h"
#include "base/HandOver.h"
#include "engine/IProcessor.h"
#include "processor/ChainSettings.h"
#include "processor/LiveChain.h"
#include "processor/MasteringRun.h"

#include <array>
#include <mutex>
#include <optional>
#include <vector>

// The mastering processor: the realtime chain run on playback, and the offline run that
// renders the processed track.
class ProcessorTypeI : public IProcessor
{
public:
    using Vec = juce::dsp::SIMDRegister<float>;

    ProcessorTypeI();
    ~ProcessorTypeI() override;

    // [processing thread] The offline run with the settings of the control table and selection
    // (or the fixed ones, when set).
    void process() override;
    // [processing thread] The offline run with these settings.
    void process (const MasteringSettings& settings);
    // [owner thread, before a run] What a caller that is not the program masters with; the
    // control table is then not read.
    std::optional<MasteringSettings> fixedRunSettings;
    // [processing thread] The control table's values, target, rate and selection as a run takes them.
    MasteringSettings settingsFromControls() const;
    // [audio thread] in place on the output channels.
    void processBlock (const float** inputs, int numInputs, float** outputs, int numOutputs, int numSamples) override;
    // [message thread] designs a new live chain for the control table when it changed and
    // hands it to the audio thread, which crossfades to it over its next block. Never waits.
    void updateParameters() override;
    // [message thread, or the thread that starts the device] a live chain for the rate; at the
    // rate already playing it takes over as an update does, at another it starts afresh.
    void prepareToPlay (double sampleRate) override;
    int getLatencySamples() const override { return realtimeLatency.load(); }

    // [message thread] the match to a reference the live chain plays and the next offline run
    // from the controls masters with; an inactive curve turns it off. Designs a new live chain
    // when one plays.
    void setMatchCurve (const DSP::MatchCurve& curve);
    // [any thread] the match as last set.
    DSP::MatchCurve getMatchCurve() const;

    // Taps of the offline filters for a quality value.
    static int tapsForQuality (float quality) { return ::tapsForQuality (quality); }
    static constexpr int numSplits = 1 + ChainTuning::maxSplitsAboveFirst;
    // Longest block processed in one go; longer blocks run in pieces with the same result.
    static constexpr int maxScratchSamples = 4096;
    // How long the live output takes to fade from one design to the next, once the new one's
    // look-ahead delays hold its own signal.
    static constexpr double fadeSeconds = 0.005;

    // How a run with TRUE PEAK on reads the region's peak: oversampled as a BS.1770 true-peak
    // meter reads it, or the older cubic curve through neighbouring samples (kept for
    // comparison). Set before a run.
    enum class PeakDetector
    {
        oversampled,
        curve
    };
    PeakDetector truePeakDetector = PeakDetector::oversampled;
    // [message thread] the rate the live chain was last prepared for.
    double realtimeSampleRate = 44100.0;

    // The per-sample evaluation the fast one is measured against: filter by filter, sample by
    // sample. Both give the same master to within float rounding; the fast one is the default.
    std::atomic<bool> referenceEvaluation { false };

    // [audio thread, or a test between blocks] the live chain that plays: the newest design
    // once a block has taken it over; nullptr before the first.
    const LiveChain* playingChain() const noexcept { return playing; }

private:
    struct OfflineRun;
    class InMemoryPasses;

    // [message thread] designs a chain for the table and offers it to the audio thread.
    void offerChain();
    void processPiece (float* left, float* right, int numSamples) noexcept;

    // The offline run's stages, in order.
    void resampleStage (OfflineRun& run);
    // Channel c of the region as the resampling stage leaves it.
    void resampleRegion (OfflineRun& run);
    void opticalStage();
    void normaliseStage (OfflineRun& run);
    void signalStage (OfflineRun& run);
    float peakStage (OfflineRun& run);
    void finaliseStage (OfflineRun& run, float finalGain);
    // The region resampled and normalised again, bit for bit as the first time, without progress.
    void refillNormalised (OfflineRun& run);
    // One step of the running stage: its own fraction, the fraction shown, one more tick.
    void stepProgress (float stageFraction, float shownFraction) noexcept;
    void stepProgress (float stageFraction) noexcept;
    void endStage() noexcept;
    static bool showsProgress (const OfflineRun& run, int j) noexcept;

    // Preallocated so the audio thread never allocates: the old chain's output while a new
    // one takes over, and a second channel for mono devices.
    std::vector<float> fadeLeft, fadeRight, monoScratch;

    // Message thread: what the last design was made from.
    ControlValues designedControls {};
    bool designed = false;
    bool peakFollowsLoudnessRelease = false;
    HandOver<LiveChain> handOver;
    // Written on the message thread, read by the processing thread at a run's start.
    mutable std::mutex matchLock;
    DSP::MatchCurve matchCurve;

    // Audio thread (the destructor deletes them once no block runs). While a new chain takes
    // over, the old one plays on beside it: the new one holds the old one's content in its
    // look-ahead delays for fadeDelay samples, then the output fades to it over fadeRamp.
    // Another output detector (TRUE PEAK) fades over fadeRamp once the new limiter's delay
    // holds signal (fadeLimiterDelay).
    LiveChain* playing = nullptr;
    LiveChain* fadingFrom = nullptr;
    int fadePosition = 0, fadeDelay = 0, fadeRamp = 1, fadeLimiterDelay = 0;
    bool fadeLimiters = false;
    std::atomic<int> realtimeLatency { 0 };
};
