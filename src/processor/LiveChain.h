#pragma once

#include "base/Controls.h"
#include "dsp/Biquad.h"
#include "dsp/BrickWallLimiter.h"
#include "dsp/Compressor.h"
#include "dsp/FIRFilter.h"
#include "dsp/Limiter.h"
#include "processor/ChainSettings.h"
#include "processor/DelayLine.h"
#include "processor/FastChain.h"
#include "processor/MasteringChain.h"

#include <array>
#include <vector>

// One complete live chain, designed on the message thread from one set of control values and
// then run by the audio thread: the filters, the compressors, the limiters, the side filters and
// the output limiter, with their state. A new design is a new object; when it takes over, it
// first takes the state of the one that played (takeStateFrom), so nothing starts from silence.
// A new stage of the live chain: its object here, its set-up in the constructor, its state in
// takeStateFrom, its call in process.
class LiveChain
{
public:
    using Vec = juce::dsp::SIMDRegister<float>;
    static constexpr int numSplits = 1 + ChainTuning::maxSplitsAboveFirst;

    struct Options
    {
        // An incremental update lets the peak limiters follow the loudness release once
        // loudness or its release has been turned, until the next full set-up.
        bool peakLimitersFollowLoudnessRelease = false;
        // The match to a reference, in the group filters as the offline run has it. The
        // per-sample reference evaluation filters without it.
        DSP::MatchCurve match;
    };

    // [message thread] allocates and designs everything for blocks of up to maxBlock samples;
    // every history empty.
    LiveChain (const ControlValues& controls, double sampleRate, int maxBlock, Options options);

    // Whether takeStateFrom can carry previous's state over: the same rate and buffer sizes.
    bool canTakeStateFrom (const LiveChain& previous) const noexcept;
    // [audio thread] every history, envelope and delay of previous, as if this chain had played
    // so far; only the settings stay this chain's own. The output limiter keeps previous's held
    // gain; a lower ceiling scales it at once, another detector is filled with previous's
    // delayed input. Never allocates.
    void takeStateFrom (const LiveChain& previous) noexcept;

    // [audio thread] the chain up to the output limiter, in place; the input is normalised.
    void processStages (float* left, float* right, int n, bool reference) noexcept;
    // [audio thread] the output limiter, in place.
    void limit (float* left, float* right, int n) noexcept { outputLimiter.process (left, right, n); }

    // Samples from an input to its output.
    int getLatencySamples() const noexcept;
    // The look-ahead delays between the filters and the output limiter: a chain that took over
    // another's state plays that state's content until then.
    int getStageDelaySamples() const noexcept;
    const ChainSettings& getSettings() const noexcept { return settings; }
    const FastChain& getFastChain() const noexcept { return fast; }
    double getSampleRate() const noexcept { return sampleRate; }

    MasteringChain::Stages stages() noexcept;

    ChainSettings settings;
    std::array<float, 12> bandGains {};
    // The per-sample reference's bank: twelve low-passes packed four to a register, per channel.
    DSP::FIRFilter<float> designFilters[numSplits];
    DSP::FIRFilter<Vec> bankFilters[6];
    DelayLine dryDelays[2];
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
    // The last stage: nothing that plays goes over the ceiling.
    DSP::BrickWallLimiter outputLimiter;

private:
    void processReference (float* left, float* right, int n) noexcept;

    double sampleRate;
    int taps;
    int maxBlock;
    FastChain fast;
    // The reference's compressed groups of both channels.
    std::vector<float> lowScratch, midScratch, highScratch;
};
