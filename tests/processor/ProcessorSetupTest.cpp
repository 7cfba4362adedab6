/*
 * Checks how the live processor turns the control table into a chain design and how that design
 * replaces the one being played. The order of calls matters throughout: values go into the table,
 * prepareToPlay() or updateParameters() makes a design from them, and only the next processBlock()
 * takes it, so adopt() runs a block before playingChain() is inspected. The adopted chain is then
 * compared with figures that follow from the controls, while historyIsClear() tells whether the
 * filters kept their past input or started again from silence.
 */
#include "processor/ProcessorTypeI.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace processortest;

namespace
{
// Each history entry packs four lanes, and a single non-zero lane is enough to show that signal
// has passed through.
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
    // Needs a chain that is already playing, since the pointer is dereferenced; prepared() sees to
    // that by running a block. In reference mode the first bank filter stands for the whole bank.
    const auto& chain = *p.playingChain();
    return p.referenceEvaluation ? historyIsClear (chain.bankFilters[0]) : chain.getFastChain().historyIsClear();
}

// The chain the processor plays once a block (here one silent sample) has taken the newest design.
const LiveChain& adopt (ProcessorTypeI& p)
{
    // One sample is enough to make processBlock() take the new design, and it pushes only a single
    // zero into the histories, so signal carried over from before can still be seen. The output
    // written into left and right is dropped.
    float left = 0.0f, right = 0.0f;
    float* channels[2] = { &left, &right };
    p.processBlock (nullptr, 0, channels, 2, 1);
    return *p.playingChain();
}

// The signal is a sine, not random noise: 0.05 radians per sample, about 351 Hz at 44100 Hz, equal
// on both channels.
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
    // Set before the processor is prepared and plays its first block, so the chain runs in one
    // mode from the start.
    p->referenceEvaluation = reference;
    p->nearPeakLevel = 1.0f;
    p->normaliseGain = 1.0f;
    p->prepareToPlay (44100.0);
    // 600 samples are more than the 512 taps of the bank filters, so their histories are filled
    // from end to end.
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
    const auto& chain = adopt (p);
    // Entries 0 to 2 come from the low and body gains, 4 to 6 from clarity and 8 to 10 from
    // brightness. The zeros at 3, 7 and 11 are bands that none of these four controls moves.
    const double expectedDb[12] = { 6.0, -2.0, -4.0, 0.0, 2.0, -2.0, 0.8, 0.0, 1.2, 2.4, 2.8, 0.0 };
    for (int k = 0; k < 12; ++k)
        EXPECT_NEAR (20.0 * std::log10 (chain.bandGains[(size_t) k]), expectedDb[k], 1.0e-5) << k;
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
    const auto& c = adopt (p);

    EXPECT_EQ (p.realtimeSampleRate, 44100.0);
    EXPECT_EQ (c.getSampleRate(), 44100.0);
    EXPECT_EQ (c.getFastChain().lowCutStage().getCornerHz(), 60.0);
    EXPECT_EQ (c.designFilters[0].cutoff, 0.0) << "the low cut is not the equaliser's";
    EXPECT_EQ (c.designFilters[11].cutoff, 12000.0);
    EXPECT_EQ (c.dryDelays[0].length, 256);
    EXPECT_NEAR (c.loudnessLimiters[0].inputGain, std::pow (10.0f, 8.0f / 20.0f), 1.0e-5f);
    EXPECT_EQ (c.peakLimiters[1].inputGain, 1.0f);
    // compression 1: a = 5.5, b = 1.9
    EXPECT_FLOAT_EQ (c.lowBandCompressors[0].ratio, 6.7f);
    EXPECT_FLOAT_EQ (c.upperKeyedCompressors[1].ratio, 3.3f);
    EXPECT_FLOAT_EQ (c.glueCompressors[0].ratio, 3.5f);
    // The side filters keep their corner as a fraction of the sample rate: 100 Hz at 44100 Hz is
    // about 0.00227.
    EXPECT_NEAR (c.sideHighPass.frequency, 100.0 / 44100.0, 1.0e-12);
    EXPECT_NEAR (c.sideHighShelf.frequency, 5000.0 / 44100.0, 1.0e-12);

    // Lane k of each packed bank filter carries the design of split 4 * group + k.
    for (int group = 0; group < 3; ++group)
        for (int lane = 0; lane < 4; ++lane)
            for (int tap : { 0, 100, 255, 511 })
            {
                // Group 2, lane 3 is split 11, the one with the 12000 Hz cutoff above. Bank
                // filters 3 to 5 repeat the coefficients of 0 to 2, so both sets must be filled
                // whenever a design changes.
                const float scalar = c.designFilters[group * 4 + lane].coefficients[(size_t) tap];
                EXPECT_EQ (c.bankFilters[group].coefficients[(size_t) tap].get ((size_t) lane), scalar);
                EXPECT_EQ (c.bankFilters[3 + group].coefficients[(size_t) tap].get ((size_t) lane), scalar);
            }

    ControlTableScope zeroCut ([&] { auto v = values; v[lowCutSlot] = 0.0f; return v; }());
    // Prepares the same processor again, so adopt() has to run once more before the 5 Hz corner
    // shows in the playing chain.
    p.prepareToPlay (48000.0);
    EXPECT_EQ (adopt (p).getFastChain().lowCutStage().getCornerHz(), 5.0);
}

TEST (ProcessorSetup, UnchangedTableUpdatesNothing)
{
    ControlTableScope controls (quickWinControls());
    for (bool reference : { false, true })
    {
        auto p = prepared (reference);
        // A history that was already clear would make the last check below meaningless.
        ASSERT_FALSE (historyIsClear (*p));
        // The address serves as the identity of the design: if updateParameters() makes none, one
        // more block leaves the same object playing.
        const auto* before = p->playingChain();
        p->updateParameters();
        EXPECT_EQ (&adopt (*p), before) << "no new design";
        EXPECT_FALSE (historyIsClear (*p));
    }
}

// Every update hands over a new design that carries the playing chain's history on (a new
// filter starts from the old one's input, so it never restarts from silence), and its own
// slot's setting.
TEST (ProcessorSetup, UpdatesCarryTheHistoryOver)
{
    struct Case
    {
        ControlSlot slot;
        float value;
    };
    const Case cases[] = { { lowCutSlot, 0.9f }, { qualitySlot, 0.1f }, { claritySlot, 0.9f }, { lowGainSlot, 0.1f },
                           { compressionSlot, 0.9f }, { lowCutStereoSlot, 0.2f }, { loudnessSlot, 0.9f } };
    for (bool reference : { false, true })
        for (const auto& c : cases)
        {
            // Each case starts from a fresh table and processor, so exactly one slot differs from
            // the prepared design.
            ControlTableScope controls (quickWinControls());
            auto p = prepared (reference);
            const auto* before = p->playingChain();
            // Copied by value, because the old chain is not to be read once the next one is
            // adopted; after that, its pointer is only compared.
            const auto gainsBefore = before->bandGains;
            controlTable.set (c.slot, c.value);
            p->updateParameters();
            const auto& after = adopt (*p);
            EXPECT_NE (&after, before) << c.slot;
            EXPECT_FALSE (historyIsClear (*p)) << c.slot;
            // Holds for the quality slot too: 0.1 means 64 taps for tapsForQuality(), but the live
            // bank stays at 512.
            EXPECT_EQ (after.bankFilters[0].numTaps, 512);
            const auto expected = mapControls (controlTable.snapshot(), realtimeTuning);
            EXPECT_EQ (after.getSettings().firstSplitHz, expected.firstSplitHz) << c.slot;
            EXPECT_EQ (after.bandGains, expected.bandGains) << c.slot;
            EXPECT_EQ (after.getSettings().sideCornerHz, expected.sideCornerHz) << c.slot;
            // For these two slots, matching the mapping is not enough: the gains must also have
            // moved away from the old design.
            if (c.slot == claritySlot || c.slot == lowGainSlot)
            {
                EXPECT_NE (after.bandGains, gainsBefore) << c.slot;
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
    const auto& c = adopt (*p);

    // Full loudness is 8 dB in PrepareMapsTheWholeTable, so a quarter of it is 2 dB, a gain of
    // about 1.259.
    EXPECT_NEAR (c.loudnessLimiters[1].inputGain, std::pow (10.0f, 2.0f / 20.0f), 1.0e-5f);
    // Both limiter stages now release in 40 ms.
    const float release = DSP::timeCoefficient (40.0f, 44100.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (c.loudnessLimiters[ch].envelope.releaseCoefficient, release);
        EXPECT_EQ (c.peakLimiters[ch].envelope.releaseCoefficient, release);
    }
    // compression 0: a = 0, b = 0.8
    EXPECT_FLOAT_EQ (c.highBandCompressors[0].ratio, 1.8f);
    EXPECT_FLOAT_EQ (c.midKeyedCompressors[1].ratio, 2.2f);
    EXPECT_FLOAT_EQ (c.midKeyedCompressors[1].kneeFactor, 0.8f);
    EXPECT_FLOAT_EQ (c.upperKeyedCompressors[0].kneeFactor, 0.6f);
}

TEST (ProcessorSetup, CeilingAndTruePeakReachOnlyTheOutputLimiter)
{
    ControlTableScope controls (quickWinControls());
    auto p = prepared();
    // Read before the update, because the check below is on the difference: switching the detector
    // may add only its own delay.
    const int latencyBefore = p->getLatencySamples();
    ASSERT_FALSE (p->playingChain()->outputLimiter.isTruePeak());
    controlTable.set (ceilingSlot, -3.0f);
    controlTable.set (truePeakSlot, 1.0f);
    p->updateParameters();
    const auto& c = adopt (*p);
    EXPECT_FLOAT_EQ (c.outputLimiter.getCeilingGain(), std::pow (10.0f, -3.0f / 20.0f));
    EXPECT_TRUE (c.outputLimiter.isTruePeak());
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
        // A new processor for each rate, so no detector choice is left over from the rate before.
        ProcessorTypeI p;
        p.prepareToPlay (c.rate);
        EXPECT_EQ (adopt (p).outputLimiter.isTruePeak(), c.oversampled) << c.rate;
    }
}
