#include "processor/ProcessorTypeI.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace processortest;

namespace
{
bool historyIsClear (const DSP::FIRFilter<ProcessorTypeI::Vec>& filter)
{
    for (const auto& v : filter.history)
        for (size_t lane = 0; lane < 4; ++lane)
            if (v.get (lane) != 0.0f)
                return false;
    return true;
}

// The history of the filters the live chain runs: the fast group filters, or the per-sample
// bank of the reference.
bool historyIsClear (const ProcessorTypeI& p)
{
    return p.referenceEvaluation ? historyIsClear (p.bankFilters[0]) : p.getRealtimeChain().historyIsClear();
}

void runNoise (ProcessorTypeI& p, int n)
{
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
        left[(size_t) i] = right[(size_t) i] = 0.3f * (float) std::sin (0.05 * i);
    float* channels[2] = { left.data(), right.data() };
    p.processBlock (nullptr, 0, channels, 2, n);
}

std::shared_ptr<ProcessorTypeI> prepared (bool reference = false)
{
    auto p = std::make_shared<ProcessorTypeI>();
    p->referenceEvaluation = reference;
    p->nearPeakLevel = 1.0f;
    p->normaliseGain = 1.0f;
    p->prepareToPlay (44100.0);
    runNoise (*p, 600);
    return p;
}
}

TEST (ProcessorSetup, BandGainsFollowTheControls)
{
    auto values = neutralControls();
    values[lowGainSlot] = 1.0f;    // +6 dB below 100 Hz, -2 dB 100-180 Hz
    values[bodyGainSlot] = 0.0f;   // -4 dB 180-360 Hz
    values[claritySlot] = 1.0f;    // +2 dB, -2 dB, +0.8 dB
    values[brightnessSlot] = 1.0f; // +1.2, +2.4, +2.8 dB
    ControlTableScope controls (values);
    ProcessorTypeI p;
    p.prepareToPlay (48000.0);
    const double expectedDb[12] = { 6.0, -2.0, -4.0, 0.0, 2.0, -2.0, 0.8, 0.0, 1.2, 2.4, 2.8, 0.0 };
    for (int k = 0; k < 12; ++k)
        EXPECT_NEAR (20.0 * std::log10 (p.bandGains[(size_t) k]), expectedDb[k], 1.0e-5) << k;
}

TEST (ProcessorSetup, PrepareMapsTheWholeTable)
{
    auto values = quickWinControls();
    values[lowCutSlot] = 1.0f;
    values[loudnessSlot] = 1.0f;
    values[compressionSlot] = 1.0f;
    values[lowCutStereoSlot] = 0.5f;
    ControlTableScope controls (values);
    ProcessorTypeI p;
    p.prepareToPlay (0.0);    // no device yet: the default rate

    EXPECT_EQ (p.realtimeSampleRate, 44100.0);
    EXPECT_EQ (p.getRealtimeChain().lowCutStage().getCornerHz(), 60.0);
    EXPECT_EQ (p.designFilters[0].cutoff, 0.0) << "the low cut is not the equaliser's";
    EXPECT_EQ (p.designFilters[11].cutoff, 12000.0);
    EXPECT_EQ (p.dryDelays[0].length, 256);
    EXPECT_NEAR (p.loudnessLimiters[0].inputGain, std::pow (10.0f, 8.0f / 20.0f), 1.0e-5f);
    EXPECT_EQ (p.peakLimiters[1].inputGain, 1.0f);
    // compression 1: a = 5.5, b = 1.9
    EXPECT_FLOAT_EQ (p.lowBandCompressors[0].ratio, 6.7f);
    EXPECT_FLOAT_EQ (p.upperKeyedCompressors[1].ratio, 3.3f);
    EXPECT_FLOAT_EQ (p.glueCompressors[0].ratio, 3.5f);
    EXPECT_NEAR (p.sideHighPass.frequency, 100.0 / 44100.0, 1.0e-12);
    EXPECT_NEAR (p.sideHighShelf.frequency, 5000.0 / 44100.0, 1.0e-12);

    // Lane k of each packed bank filter carries the design of split 4 * group + k.
    for (int group = 0; group < 3; ++group)
        for (int lane = 0; lane < 4; ++lane)
            for (int tap : { 0, 100, 255, 511 })
            {
                const float scalar = p.designFilters[group * 4 + lane].coefficients[(size_t) tap];
                EXPECT_EQ (p.bankFilters[group].coefficients[(size_t) tap].get ((size_t) lane), scalar);
                EXPECT_EQ (p.bankFilters[3 + group].coefficients[(size_t) tap].get ((size_t) lane), scalar);
            }

    ControlTableScope zeroCut ([&] { auto v = values; v[lowCutSlot] = 0.0f; return v; }());
    p.prepareToPlay (48000.0);
    EXPECT_EQ (p.getRealtimeChain().lowCutStage().getCornerHz(), 5.0);
}

TEST (ProcessorSetup, UnchangedTableUpdatesNothing)
{
    ControlTableScope controls (quickWinControls());
    for (bool reference : { false, true })
    {
        auto p = prepared (reference);
        ASSERT_FALSE (historyIsClear (*p));
        p->updateParameters();
        EXPECT_FALSE (historyIsClear (*p));
    }
}

// Which update redesigns the bank (and so clears its history) and which only changes gains.
TEST (ProcessorSetup, UpdatesActSlotBySlot)
{
    struct Case
    {
        ControlSlot slot;
        float value;
        bool redesigns;
    };
    const Case cases[] = { { lowCutSlot, 0.9f, true }, { qualitySlot, 0.1f, true }, { claritySlot, 0.9f, false },
                           { lowGainSlot, 0.1f, false }, { compressionSlot, 0.9f, false },
                           { lowCutStereoSlot, 0.2f, false }, { loudnessSlot, 0.9f, false } };
    for (bool reference : { false, true })
    for (const auto& c : cases)
    {
        ControlTableScope controls (quickWinControls());
        auto p = prepared (reference);
        const auto gainsBefore = p->bandGains;
        controlTable.set (c.slot, c.value);
        p->updateParameters();
        EXPECT_EQ (historyIsClear (*p), c.redesigns) << c.slot;
        EXPECT_EQ (p->previousControls[(size_t) c.slot], c.value) << c.slot;
        EXPECT_EQ (p->bankFilters[0].numTaps, 512);
        if (c.slot == claritySlot || c.slot == lowGainSlot)
        {
            EXPECT_NE (p->bandGains, gainsBefore) << c.slot;
        }
    }
}

TEST (ProcessorSetup, LoudnessAndCompressionUpdates)
{
    ControlTableScope controls (quickWinControls());
    auto p = prepared();
    controlTable.set (loudnessSlot, 0.25f);
    controlTable.set (loudnessReleaseSlot, 1.0f);
    controlTable.set (compressionSlot, 0.0f);
    p->updateParameters();

    EXPECT_NEAR (p->loudnessLimiters[1].inputGain, std::pow (10.0f, 2.0f / 20.0f), 1.0e-5f);
    // Both limiter stages now release in 40 ms.
    const float release = DSP::timeCoefficient (40.0f, 44100.0);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (p->loudnessLimiters[c].envelope.releaseCoefficient, release);
        EXPECT_EQ (p->peakLimiters[c].envelope.releaseCoefficient, release);
    }
    // compression 0: a = 0, b = 0.8
    EXPECT_FLOAT_EQ (p->highBandCompressors[0].ratio, 1.8f);
    EXPECT_FLOAT_EQ (p->midKeyedCompressors[1].ratio, 2.2f);
    EXPECT_FLOAT_EQ (p->midKeyedCompressors[1].kneeFactor, 0.8f);
    EXPECT_FLOAT_EQ (p->upperKeyedCompressors[0].kneeFactor, 0.6f);
}

TEST (ProcessorSetup, CeilingAndTruePeakReachOnlyTheOutputLimiter)
{
    ControlTableScope controls (quickWinControls());
    auto p = prepared();
    const int latencyBefore = p->getLatencySamples();
    ASSERT_FALSE (p->outputLimiter.isTruePeak());
    controlTable.set (ceilingSlot, -3.0f);
    controlTable.set (truePeakSlot, 1.0f);
    p->updateParameters();
    EXPECT_EQ (p->previousControls[ceilingSlot], -3.0f);
    EXPECT_EQ (p->previousControls[truePeakSlot], 1.0f);
    EXPECT_FLOAT_EQ (p->outputLimiter.getCeilingGain(), std::pow (10.0f, -3.0f / 20.0f));
    EXPECT_TRUE (p->outputLimiter.isTruePeak());
    EXPECT_EQ (p->getLatencySamples() - latencyBefore, DSP::BrickWallLimiter::tapsPerPhase / 2)
        << "the oversampled detector's delay is added";
    EXPECT_FALSE (historyIsClear (*p)) << "the chain before it carries on";
}

// The live stage reads peaks on the grid the master's true-peak reading uses; from 192 kHz that
// reading is the samples, so TRUE PEAK adds no oversampled detector there.
TEST (ProcessorSetup, LiveTruePeakFollowsTheMastersMeterAcrossRates)
{
    const struct { double rate; bool oversampled; } cases[] = {
        { 44100.0, true }, { 96000.0, true }, { 176400.0, true }, { 192000.0, false }, { 384000.0, false },
    };
    for (const auto& c : cases)
    {
        auto controls = quickWinControls();
        controls[truePeakSlot] = 1.0f;
        ControlTableScope scope (controls);
        ProcessorTypeI p;
        p.prepareToPlay (c.rate);
        EXPECT_EQ (p.outputLimiter.isTruePeak(), c.oversampled) << c.rate;
    }
}
