#pragma once

#include "dsp/Biquad.h"
#include "dsp/BrickWallLimiter.h"
#include "dsp/Compressor.h"
#include "dsp/FIRFilter.h"
#include "dsp/Limiter.h"
#include "base/ControlTable.h"
#include "engine/IProcessor.h"
#include "processor/ChainSettings.h"
#include "processor/DelayLine.h"
#include "processor/FastChain.h"
#include "processor/MasteringChain.h"
#include "processor/MasteringRun.h"
#include "base/UpdateGuard.h"

#include <array>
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
    // [message thread]
    void updateParameters() override;
    // [message thread, or the thread that starts the device]
    void prepareToPlay (double sampleRate) override;
    int getLatencySamples() const override { return realtimeLatency.load(); }

    // Taps of the offline filters for a quality value.
    static int tapsForQuality (float quality) { return ::tapsForQuality (quality); }
    static constexpr int numSplits = 1 + ChainTuning::maxSplitsAboveFirst;
    // Longest block processed in one go; longer blocks run in pieces with the same result.
    static constexpr int maxScratchSamples = 4096;

    std::array<float, numControlSlots> previousControls {};
    std::array<float, 12> bandGains {};
    DelayLine dryDelays[2];
    DSP::FIRFilter<float> designFilters[numSplits];
    DSP::FIRFilter<Vec> bankFilters[6];
    DSP::Limiter<float> loudnessLimiters[2];
    DSP::Limiter<float> peakLimiters[2];
    DSP::Compressor<float> upperKeyedCompressors[2];
    DSP::Compressor<float> glueCompressors[2];
    DSP::Compressor<float> midKeyedCompressors[2];
    DSP::Compressor<float> lowBandCompressors[2];
    DSP::Compressor<float> midBandCompressors[2];
    DSP::Compressor<float> highBandCompressors[2];
    DSP::Biquad sideHighPass;
    DSP::Biquad sideHighShelf;
    // The live chain's last stage: nothing that plays goes over the ceiling.
    DSP::BrickWallLimiter outputLimiter;
    UpdateGuard updateGuard;
    // How a run with TRUE PEAK on reads the region's peak: oversampled as a BS.1770 true-peak
    // meter reads it, or the older cubic curve through neighbouring samples (kept for
    // comparison). Set before a run.
    enum class PeakDetector
    {
        oversampled,
        curve
    };
    PeakDetector truePeakDetector = PeakDetector::oversampled;
    double realtimeSampleRate = 44100.0;
    int realtimeTaps = 512;

    // The per-sample evaluation the fast one is measured against: filter by filter, sample by
    // sample. Both give the same master to within float rounding; the fast one is the default.
    std::atomic<bool> referenceEvaluation { false };
    const FastChain& getRealtimeChain() const noexcept { return realtimeChain; }

private:
    struct OfflineRun;
    class InMemoryPasses;

    MasteringChain::Stages realtimeStages() noexcept;
    void computeBandGains();
    void designFilterBank (double sampleRate, int taps);
    // Compressors, limiters and side filters for the device rate.
    void setUpStages (double sampleRate);
    void processPiece (float* left, float* right, int numSamples) noexcept;
    void processPieceReference (float* left, float* right, int numSamples) noexcept;
    void setRealtimeGroupFilters (double sampleRate);
    void prepareOutputLimiter();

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

    // Preallocated so the audio thread never allocates: the compressed groups of both
    // channels, and a second channel for mono devices.
    std::vector<float> lowScratch, midScratch, highScratch, monoScratch;
    FastChain realtimeChain;
    bool prepared = false;
    std::atomic<int> realtimeLatency { 0 };
};
