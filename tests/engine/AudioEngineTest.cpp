#include "AllocationCounter.h"
#include "EngineTestSupport.h"
#include "processor/ProcessorTestSupport.h"
#include "processor/ProcessorTypeI.h"
#include "ui/displays/RealTimeDisplay.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
std::shared_ptr<ProcessorTypeI> realtimeProcessor()
{
    auto p = std::make_shared<ProcessorTypeI>();
    p->nearPeakLevel = 1.0f;
    p->normaliseGain = 1.0f;
    p->mode = realtimeMode;
    return p;
}

// A realtime rig on a started device, playing a loud two-channel tone.
struct RealtimeRig : Rig
{
    explicit RealtimeRig (double rate = 44100.0) : Rig (realtimeProcessor())
    {
        startDevice (rate);
        load (toneBuffer (2, 2.0, 44100.0, 220.0, 0.9f), 44100.0);
        player.enterRealtimeMode();
        play();
    }
    ProcessorTypeI& chain() { return static_cast<ProcessorTypeI&> (*processor); }
};

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
{
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < a.getNumSamples(); ++k)
            if (a.getSample (c, k) != b.getSample (c, k))
                return false;
    return true;
}
}

TEST (AudioEngine, BeforeAnyDeviceTheRateIs44100AndThereIsNoContext)
{
    AudioEngine engine (std::make_shared<IProcessor>());
    EXPECT_EQ (engine.deviceSampleRate.load(), 44100.0);
    EXPECT_EQ (engine.getVisualContext(), nullptr);
    EXPECT_EQ (engine.player.load(), nullptr);
}

// Every device start prepares the chain at the new rate and publishes a new record; a meter
// that asks the engine again reads the live one, the old record stays valid for its holder.
TEST (AudioEngine, DeviceStartPreparesTheChainAndPublishesANewContext)
{
    processortest::ControlTableScope controls (processortest::quickWinControls());
    RealtimeRig rig (48000.0);
    auto first = rig.engine->getVisualContext();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->sampleRate, 48000.0);
    EXPECT_EQ (rig.chain().realtimeSampleRate, 48000.0);

    rig.startDevice (96000.0);
    auto second = rig.engine->getVisualContext();
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, first);
    EXPECT_EQ (rig.engine->deviceSampleRate.load(), 96000.0);
    EXPECT_EQ (second->sampleRate, 96000.0);
    EXPECT_EQ (rig.chain().realtimeSampleRate, 96000.0);

    for (int b = 0; b < 4; ++b) // past the chain's latency
        rig.block (2, 512);
    EXPECT_GT (second->peaks[1].load(), 0.1f);
    EXPECT_LT (second->peaks[0].load(), -0.1f);
    EXPECT_EQ (first->peaks[1].load(), 0.0f);
}

// The chain runs only in realtime mode with the chain on; otherwise the output is exactly
// what the player wrote.
TEST (AudioEngine, ChainRunsOnlyInRealtimeModeWithTheChainOn)
{
    processortest::ControlTableScope controls (processortest::quickWinControls());
    RealtimeRig rig;
    Rig plain; // the same track played with no chain
    plain.load (rig.processor->sourceBuffer, 44100.0);
    plain.play();
    auto reference = realtimeProcessor();
    reference->prepareToPlay (44100.0);

    for (int b = 0; b < 8; ++b)
    {
        auto out = rig.block (2, 512);
        auto expected = plain.block (2, 512);
        reference->processBlock (nullptr, 0, const_cast<float**> (expected.getArrayOfWritePointers()), 2, 512);
        ASSERT_TRUE (sameSamples (out, expected, 2)) << "block " << b;
    }

    // "A" in realtime mode: the unprocessed source.
    rig.player.buttonClicked (&rig.player.sourceButton);
    auto out = rig.block (2, 512);
    EXPECT_TRUE (sameSamples (out, plain.block (2, 512), 2));

    rig.player.buttonClicked (&rig.player.processedButton);
    out = rig.block (2, 512);
    EXPECT_FALSE (sameSamples (out, plain.block (2, 512), 2));

    // Process mode ignores chainOn.
    rig.processor->mode = processMode;
    out = rig.block (2, 512);
    EXPECT_TRUE (sameSamples (out, plain.block (2, 512), 2));
}

// The minimum and maximum follow the output after the chain, only widen, and are renewed
// after the meter's decay.
TEST (AudioEngine, PeaksFollowTheProcessedOutput)
{
    processortest::ControlTableScope controls (processortest::quickWinControls());
    RealtimeRig rig;
    auto context = rig.engine->getVisualContext();
    float low[2] = { 0.0f, 0.0f }, high[2] = { 0.0f, 0.0f };

    for (int b = 0; b < 6; ++b)
    {
        auto out = rig.block (2, 512);
        for (int c = 0; c < 2; ++c)
        {
            const auto range = out.findMinMax (c, 0, 512);
            low[c] = std::min (low[c], range.getStart());
            high[c] = std::max (high[c], range.getEnd());
            EXPECT_EQ (context->peaks[(size_t) (2 * c)].load(), low[c]) << "block " << b;
            EXPECT_EQ (context->peaks[(size_t) (2 * c + 1)].load(), high[c]) << "block " << b;
        }
        if (b == 3)
            for (int c = 0; c < 2; ++c)
            {
                // The meter's decay.
                for (int e = 0; e < 2; ++e)
                    context->peaks[(size_t) (2 * c + e)] = context->peaks[(size_t) (2 * c + e)].load() * 0.69f;
                low[c] *= 0.69f;
                high[c] *= 0.69f;
            }
    }
    // The chain changed the level: these are not the player's raw values (0.9 peak).
    EXPECT_NE (high[0], 0.9f);
}

// The display gets what is heard in realtime mode (the master with the chain on, the track with
// it off) with two or more outputs, and the device rate only once the scene is wired.
TEST (AudioEngine, RealTimeDisplayIsFedInRealtimeModeWithTheChainOnOrOff)
{
    processortest::ControlTableScope controls (processortest::quickWinControls());
    const struct
    {
        int mode;
        bool chainOn;
        int channels;
        bool fed;
    } cases[] = { { realtimeMode, true, 2, true }, { realtimeMode, true, 4, true }, { realtimeMode, true, 1, false },
                  { realtimeMode, false, 2, true }, { realtimeMode, false, 1, false }, { processMode, true, 2, false } };

    for (const auto& c : cases)
    {
        RealtimeRig rig;
        auto display = std::make_shared<Components::Modules::RealTimeDisplay> (nullptr, false);
        rig.engine->realTimeDisplay = display;

        // Every start tells the display its rate, the first one included.
        rig.startDevice (48000.0);
        EXPECT_EQ (display->sampleRate, 48000.0);
        rig.startDevice (44100.0);
        rig.startDevice (96000.0);
        EXPECT_EQ (display->sampleRate, 96000.0);

        rig.processor->mode = c.mode;
        rig.processor->chainOn = c.chainOn;
        for (int b = 0; b < 200; ++b) // one second
            rig.block (c.channels, 480);
        const bool measured = display->loudnessMeter.momentary > -300.0f;
        EXPECT_EQ (measured, c.fed) << "mode " << c.mode << ", chain " << c.chainOn << ", " << c.channels << " outputs";
        // With the chain off the panel reads the unprocessed track: a 0.9 sine on both channels
        // is -1.6 LUFS, less K-weighting's 0.1 dB at 220 Hz.
        if (c.fed && ! c.chainOn)
        {
            EXPECT_NEAR (display->loudnessMeter.momentary, -1.7, 0.3);
        }
    }
}

// Before the main component sets the player the device's block is left as it came, but
// its levels still reach the meter.
TEST (AudioEngine, WithoutAPlayerTheBlockIsUntouchedButMeasured)
{
    Rig rig;
    rig.engine->player = nullptr;
    rig.startDevice (44100.0);
    juce::AudioBuffer<float> out (2, 64);
    for (int k = 0; k < 64; ++k)
    {
        out.setSample (0, k, 0.5f * (float) std::sin (k * 0.3));
        out.setSample (1, k, -0.25f);
    }
    juce::AudioBuffer<float> before (out);
    rig.callback (out);
    EXPECT_TRUE (sameSamples (out, before, 2));
    auto context = rig.engine->getVisualContext();
    EXPECT_EQ (context->peaks[0].load(), before.findMinMax (0, 0, 64).getStart());
    EXPECT_EQ (context->peaks[1].load(), before.findMinMax (0, 0, 64).getEnd());
    EXPECT_EQ (context->peaks[2].load(), -0.25f);
    EXPECT_EQ (context->peaks[3].load(), 0.0f);
}

class EngineChannels : public ::testing::TestWithParam<int>
{
};

// One, three or four outputs: every output is filled, the chain runs on what it can, only the
// two metered channels are measured.
TEST_P (EngineChannels, DeviceWithAnyNumberOfOutputsPlays)
{
    const int channels = GetParam();
    processortest::ControlTableScope controls (processortest::quickWinControls());
    RealtimeRig rig;
    Rig plain;
    plain.load (rig.processor->sourceBuffer, 44100.0);
    plain.play();

    juce::AudioBuffer<float> out, raw;
    for (int b = 0; b < 4; ++b)
    {
        out = rig.block (channels, 512);
        raw = plain.block (channels, 512);
    }
    for (int c = 0; c < channels; ++c)
        EXPECT_GT (out.getMagnitude (c, 0, 512), 0.1f) << "channel " << c;
    // The chain works on channels 0 and 1; the rest carry the player's signal.
    for (int c = 2; c < channels; ++c)
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ (out.getSample (c, k), raw.getSample (c, k)) << c;

    auto context = rig.engine->getVisualContext();
    EXPECT_GT (context->peaks[1].load(), 0.1f);
    if (channels == 1)
        EXPECT_EQ (context->peaks[3].load(), 0.0f);
    else
        EXPECT_GT (context->peaks[3].load(), 0.1f);
}

INSTANTIATE_TEST_SUITE_P (AudioEngine, EngineChannels, ::testing::Values (1, 3, 4));

// The whole device block (player at a foreign rate, realtime chain, meters) allocates nothing.
TEST (AudioEngine, CallbackAllocatesNothing)
{
    processortest::ControlTableScope controls (processortest::quickWinControls());
    RealtimeRig rig (48000.0);
    juce::AudioBuffer<float> out (2, 1024);
    rig.callback (out);

    // The counter sees allocations on this thread at all.
    allocationcounter::start();
    static void* volatile probe;
    probe = std::malloc (64);
    ASSERT_GT (allocationcounter::stop(), 0);
    std::free (probe);

    allocationcounter::start();
    for (int b = 0; b < 20; ++b)
        rig.callback (out);
    const long allocations = allocationcounter::stop();
    EXPECT_EQ (allocations, 0);
    EXPECT_GT (out.getMagnitude (0, 1024), 0.1f);
}

// Paused, the chain plays out its tail and then rests: no processing of silence, silent output
// so the meters fall, and it runs again from the next block that plays.
TEST (AudioEngine, RealtimeChainRestsWhileNothingPlays)
{
    struct CountingChain : ProcessorTypeI
    {
        void processBlock (const float** in, int numIn, float** out, int numOut, int n) override
        {
            ++blocks;
            ProcessorTypeI::processBlock (in, numIn, out, numOut, n);
        }
        int blocks = 0;
    };
    processortest::ControlTableScope controls (processortest::quickWinControls());
    auto chain = std::make_shared<CountingChain>();
    chain->nearPeakLevel = 1.0f;
    chain->normaliseGain = 1.0f;
    chain->mode = realtimeMode;
    Rig rig (chain);
    rig.startDevice (48000.0);
    rig.load (toneBuffer (2, 4.0, 44100.0, 220.0, 0.9f), 44100.0);
    rig.player.enterRealtimeMode();
    rig.play();

    for (int b = 0; b < 10; ++b)
        rig.block (2, 480);
    EXPECT_EQ (chain->blocks, 10);

    rig.play();  // pause
    ASSERT_EQ (rig.player.playback.playState.load(), (int) PlayerComponent::paused);
    const int tailBlocks = (int) std::ceil (AudioEngine::chainTailSeconds * 48000.0 / 480.0);
    for (int b = 0; b < tailBlocks + 100; ++b)
    {
        const auto out = rig.block (2, 480);
        if (b >= tailBlocks)
        {
            ASSERT_EQ (out.getMagnitude (0, 480), 0.0f) << "block " << b << " after the pause is not silent";
        }
    }
    EXPECT_EQ (chain->blocks, 10 + tailBlocks) << "the chain ran only for its tail";

    rig.play();
    ASSERT_EQ (rig.player.playback.playState.load(), (int) PlayerComponent::playing);
    for (int b = 0; b < 20; ++b)
        rig.block (2, 480);
    EXPECT_EQ (chain->blocks, 10 + tailBlocks + 20);
    EXPECT_GT (rig.block (2, 480).getMagnitude (0, 480), 0.1f) << "playing again is processed and heard";
}
