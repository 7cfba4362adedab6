#include "AllocationCounter.h"
#include "EngineTestSupport.h"
#include "dsp/IntegratedLoudness.h"
#include "engine/LoudnessMatch.h"
#include "processor/ProcessorTestSupport.h"
#include "processor/ProcessorTypeI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Runs blocks of a constant signal through the trim and returns the gain of every sample.
std::vector<float> gains (LoudnessMatch& match, int blocks, int blockSize, bool master, float source, float processed)
{
    std::vector<float> out;
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        std::fill (left.begin(), left.end(), 0.5f);
        std::fill (right.begin(), right.end(), 0.5f);
        float* channels[2] = { left.data(), right.data() };
        match.apply (channels, 2, blockSize, master, source, processed);
        for (int i = 0; i < blockSize; ++i)
        {
            EXPECT_EQ (left[(size_t) i], right[(size_t) i]);
            out.push_back (left[(size_t) i] / 0.5f);
        }
    }
    return out;
}

float db (float gain) { return 20.0f * std::log10 (gain); }
}

// Source at -20 LUFS, master at -12: B is heard 8 dB down, A as it is; each switch moves the
// gain over one ramp, no sample jumping by more than a ramp step, and allocates nothing.
TEST (LoudnessMatch, TheLouderSideIsTurnedDownThroughARamp)
{
    LoudnessMatch match;
    match.prepare (48000.0);
    match.setEnabled (true);
    const int ramp = (int) std::lround (48000.0 * LoudnessMatch::rampSeconds);

    const auto a = gains (match, 8, 256, false, -20.0f, -12.0f);
    EXPECT_FLOAT_EQ (a.back(), 1.0f);

    const auto b = gains (match, 8, 256, true, -20.0f, -12.0f);

    ASSERT_GT ((int) b.size(), ramp + 1);
    EXPECT_NEAR (db (b[(size_t) ramp - 1]), -8.0f, 0.01f);
    EXPECT_NEAR (db (b.back()), -8.0f, 0.01f);
    const float step = (1.0f - std::pow (10.0f, -8.0f / 20.0f)) / (float) ramp;
    float previous = a.back();
    for (size_t i = 0; i < b.size(); ++i)
    {
        EXPECT_LE (std::abs (b[i] - previous), step * 1.01f) << "sample " << i;
        EXPECT_LE (b[i], previous) << "sample " << i;
        previous = b[i];
    }
    // Half way through the ramp, half way down.
    EXPECT_NEAR (b[(size_t) ramp / 2], 1.0f - step * (float) (ramp / 2 + 1), 1.0e-4f);

    // Back to A, and MATCH off: both return to unity through a ramp.
    const auto back = gains (match, 8, 256, false, -20.0f, -12.0f);
    EXPECT_GT (back.front(), b.back());
    EXPECT_LT (back.front(), b.back() + step * 1.01f);
    EXPECT_FLOAT_EQ (back.back(), 1.0f);
}

// The audio thread's calls, switches and live measurement included, allocate nothing.
TEST (LoudnessMatch, AllocatesNothingOnTheAudioThread)
{
    LoudnessMatch match;
    match.prepare (48000.0);
    match.setEnabled (true);
    auto tone = enginetest::toneBuffer (2, 0.5, 48000.0, 440.0, 0.5f);
    float* channels[2] = { tone->getWritePointer (0), tone->getWritePointer (1) };
    match.restartLiveMeasurement();

    allocationcounter::start();
    for (int b = 0; b + 512 <= tone->getNumSamples(); b += 512)
    {
        float* block[2] = { channels[0] + b, channels[1] + b };
        match.measureLiveSource (block, 2, 512);
        match.measureLiveMaster (block, 2, 512);
        match.apply (block, 2, 512, (b / 512) % 3 == 0, -20.0f, -12.0f);
    }
    EXPECT_EQ (allocationcounter::stop(), 0);
    EXPECT_GT (match.liveSourceLufs(), -70.0f) << "the live meters measured the blocks";
}

TEST (LoudnessMatch, OffOrWithoutBothFiguresNothingChanges)
{
    struct Case
    {
        bool on;
        float source, master;
    };
    for (const auto& c : { Case { false, -20.0f, -12.0f }, Case { true, LoudnessMatch::unknown, -12.0f },
                           Case { true, -20.0f, -80.0f } })
    {
        LoudnessMatch match;
        match.prepare (44100.0);
        match.setEnabled (c.on);
        for (bool master : { false, true })
            for (float g : gains (match, 4, 512, master, c.source, c.master))
                ASSERT_EQ (g, 1.0f);
    }
}

// With a reference, A, B and REF all go down to the quietest figure known; never up; a side
// whose own figure is unknown is left alone.
TEST (LoudnessMatch, ThreeSidesMeetAtTheQuietest)
{
    using H = LoudnessMatch::Heard;
    constexpr float u = LoudnessMatch::unknown;
    struct Case
    {
        float source, master, reference;
        H heard;
        float trim;
    };
    for (const auto& c : { Case { -12.0f, -16.0f, -10.0f, H::reference, -6.0f }, Case { -12.0f, -16.0f, -10.0f, H::source, -4.0f },
                           Case { -12.0f, -16.0f, -10.0f, H::master, 0.0f }, Case { -20.0f, -14.0f, -23.0f, H::source, -3.0f },
                           Case { -20.0f, -14.0f, -23.0f, H::master, -9.0f }, Case { -20.0f, -14.0f, -23.0f, H::reference, 0.0f },
                           Case { -18.0f, u, -9.0f, H::reference, -9.0f }, Case { u, u, -9.0f, H::reference, 0.0f },
                           Case { -18.0f, -12.0f, u, H::reference, 0.0f }, Case { -18.0f, -12.0f, u, H::master, -6.0f } })
        EXPECT_NEAR (LoudnessMatch::trimDb (c.source, c.master, c.reference, c.heard), c.trim, 1e-5)
            << c.source << " " << c.master << " " << c.reference << " heard " << (int) c.heard;
}

TEST (LoudnessMatch, TheTrimShownNamesTheSideTurnedDown)
{
    EXPECT_EQ (LoudnessMatch::describe (-20.0f, -13.2f), "B -6.8 dB");
    EXPECT_EQ (LoudnessMatch::describe (-9.0f, -14.0f), "A -5.0 dB");
    EXPECT_EQ (LoudnessMatch::describe (-14.0f, -14.01f), "A/B level");
    EXPECT_EQ (LoudnessMatch::describe (LoudnessMatch::unknown, -14.0f), "");
}

namespace
{
using namespace enginetest;

// Loudness of what the player (and the chain after it) sends to the device over `seconds`.
float heardLoudness (Rig& rig, double seconds, double rate)
{
    const int blockSize = 512;
    const int blocks = (int) (seconds * rate / blockSize);
    juce::AudioBuffer<float> heard (2, blocks * blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        auto out = rig.block (2, blockSize);
        for (int c = 0; c < 2; ++c)
            heard.copyFrom (c, b * blockSize, out, c, 0, blockSize);
    }
    // Past the ramp, so the level compared is the level that stays.
    const int skip = (int) (0.1 * rate);
    return DSP::integratedLoudness (heard, skip, heard.getNumSamples() - skip, rate);
}
}

// Process mode: the run measured both sides once; with MATCH on, A and B come out of the
// device at the same loudness, measured by the program's meter.
TEST (LoudnessMatchPlayback, AAndBPlayAtTheSameLoudness)
{
    Rig rig;
    rig.startDevice (44100.0);
    auto source = toneBuffer (2, 6.0, 44100.0, 330.0, 0.1f);
    auto master = toneBuffer (2, 6.0, 44100.0, 330.0, 0.4f);
    rig.load (source, 44100.0);
    rig.processor->processedBuffer = master;
    rig.processor->processedSampleRate = 44100.0;
    rig.processor->runLoudness.sourceLufs = DSP::integratedLoudness (*source, 0, source->getNumSamples(), 44100.0);
    rig.processor->runLoudness.masterLufs = DSP::integratedLoudness (*master, 0, master->getNumSamples(), 44100.0);
    rig.player.processedButton.setEnabled (true);
    rig.play();

    const float plainA = heardLoudness (rig, 2.0, 44100.0);
    rig.player.buttonClicked (&rig.player.processedButton);
    const float plainB = heardLoudness (rig, 2.0, 44100.0);
    EXPECT_NEAR (plainB - plainA, 20.0f * std::log10 (4.0f), 0.1f);

    rig.engine->loudnessMatch.setEnabled (true);
    const float matchedB = heardLoudness (rig, 2.0, 44100.0);
    rig.player.buttonClicked (&rig.player.sourceButton);
    const float matchedA = heardLoudness (rig, 2.0, 44100.0);
    EXPECT_NEAR (matchedA, plainA, 0.1f);
    EXPECT_NEAR (matchedB, matchedA, 0.1f);
}

// Realtime: no run has measured anything, so the loudness measured so far stands in; with
// MATCH on, chain off and chain on come out at the same loudness.
TEST (LoudnessMatchPlayback, RealtimeChainOnAndOffPlayAtTheSameLoudness)
{
    processortest::ControlTableScope controls (processortest::quickWinControls());
    auto processor = std::make_shared<ProcessorTypeI>();
    processor->nearPeakLevel = 1.0f;
    processor->normaliseGain = 1.0f;
    processor->mode = realtimeMode;
    Rig rig (processor);
    rig.startDevice (44100.0);
    rig.load (toneBuffer (2, 30.0, 44100.0, 330.0, 0.1f), 44100.0);
    rig.player.enterRealtimeMode();
    rig.play();

    rig.player.buttonClicked (&rig.player.sourceButton);
    const float plainOff = heardLoudness (rig, 2.0, 44100.0);
    rig.player.buttonClicked (&rig.player.processedButton);
    // Long enough that the chain's first moments weigh little in the figures so far.
    const float plainOn = heardLoudness (rig, 8.0, 44100.0);
    ASSERT_GT (plainOn - plainOff, 1.0f) << "the chain should make the tone louder";

    rig.engine->loudnessMatch.setEnabled (true);
    const float matchedOn = heardLoudness (rig, 2.0, 44100.0);
    rig.player.buttonClicked (&rig.player.sourceButton);
    const float matchedOff = heardLoudness (rig, 2.0, 44100.0);
    EXPECT_NEAR (matchedOff, plainOff, 0.1f);
    EXPECT_NEAR (matchedOn, matchedOff, 0.1f);
}
