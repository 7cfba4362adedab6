/*
 * Drives the player through a Rig that renders device blocks on demand, and compares the output
 * with the samples or tone put in. Loading a track only fills the processor; the player takes a
 * buffer at PLAY, at a source button, on entering realtime mode or through setSource. In process
 * mode a source button swaps the buffer and converts the position, which counts in samples of the
 * buffer being played, so the time reached stays the same. In realtime mode A and B both play the
 * source and switch the chain instead.
 */
#include "engine/EngineTestSupport.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
// Plays `blocks` device blocks and appends channel c of each to out[c].
void playInto (Rig& rig, std::vector<std::vector<float>>& out, int channels, int blocks, int blockSize)
{
    // Resizing keeps what earlier calls appended, so repeated calls with the same channel count
    // build one continuous signal per channel.
    out.resize ((size_t) channels);
    for (int b = 0; b < blocks; ++b)
    {
        auto block = rig.block (channels, blockSize);
        for (int c = 0; c < channels; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), block.getReadPointer (c), block.getReadPointer (c) + blockSize);
    }
}
}

// No device has started, so the device rate is the 44100 default: a 44.1 kHz track is copied.
TEST (Player, UnityRatePlaysSampleExactTimesVolume)
{
    Rig rig;
    auto source = rampBuffer (2, 5000);
    rig.load (source, 44100.0);
    rig.player.playback.volume = 0.7f;
    rig.play();

    // Four blocks of 512 read samples 0 to 2047 of 5000, so the end of the track stays out of
    // reach. The comparison is exact, so any interpolation or extra rounding at equal rates would
    // fail it.
    for (int b = 0; b < 4; ++b)
    {
        auto out = rig.block (2, 512);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 512; ++k)
                ASSERT_EQ (out.getSample (c, k), source->getSample (c, b * 512 + k) * 0.7f) << "block " << b << " channel " << c << " sample " << k;
    }
    EXPECT_EQ (rig.player.playback.position.load(), 2048.0);
    EXPECT_EQ (rig.player.playback.blockCounter.load(), 4);
}

// One rate pair and the tone to play across it. The frequency has to lie below half of both rates,
// or the tone could not come through at its pitch.
struct RateCase
{
    double sourceRate, deviceRate, frequency;
    int sourceChannels;
};

class PlayerRates : public ::testing::TestWithParam<RateCase>
{
};

// Pitch and level survive any rate pair; a mono track reaches both outputs unchanged.
TEST_P (PlayerRates, TonePlaysAtItsPitchAndLevelOnEveryOutput)
{
    const auto p = GetParam();
    Rig rig;
    rig.startDevice (p.deviceRate);
    rig.load (toneBuffer (p.sourceChannels, 2.0, p.sourceRate, p.frequency, 0.8f), p.sourceRate);
    rig.player.playback.volume = 0.5f;
    rig.play();

    std::vector<std::vector<float>> out;
    // Whole blocks for about one second: 48000 / 512 gives 93 blocks or 47616 samples, 44100 / 512
    // gives 86 or 44032. The track lasts two seconds, so its end does not fall into the measured
    // signal.
    playInto (rig, out, 2, (int) (p.deviceRate / 512), 512);
    const int length = (int) out[0].size();

    EXPECT_NEAR (testaudio::measureFrequency (out[0].data(), length, p.deviceRate), p.frequency, 0.05);
    const auto tone = fitTone (out[0].data(), 0, length, p.frequency, p.deviceRate);
    EXPECT_NEAR (tone.amplitude, 0.4, 0.4 * 0.02);
    // Starts at the track's first sample: phase 0 of the sine.
    EXPECT_LT (angleBetween (tone.phase, 0.0), 0.01);
    for (int i = 0; i < length; ++i)
        ASSERT_EQ (out[1][(size_t) i], out[0][(size_t) i]) << i;
}

INSTANTIATE_TEST_SUITE_P (Player, PlayerRates,
                          ::testing::Values (RateCase { 44100.0, 48000.0, 440.0, 2 },
                                             RateCase { 44100.0, 48000.0, 440.0, 1 },
                                             RateCase { 44100.0, 44100.0, 440.0, 1 },
                                             RateCase { 48000.0, 44100.0, 1000.0, 2 },
                                             RateCase { 22050.0, 48000.0, 440.0, 1 },
                                             RateCase { 96000.0, 44100.0, 440.0, 2 }));

// A at 44.1 kHz and B at 48 kHz carry the same sine in time; every switch continues at the
// time already played.
TEST (Player, SwitchingBetweenAAndBKeepsTheTimeAcrossRates)
{
    // 480 samples at 48 kHz are 10 ms, exactly one period of 100 Hz, so each block holds the same
    // wave. The amplitude tells which buffer plays, and the position checks after each switch tell
    // which period was reached.
    constexpr double deviceRate = 48000.0, frequency = 100.0;
    Rig rig;
    rig.startDevice (deviceRate);
    rig.load (toneBuffer (2, 2.0, 44100.0, frequency, 0.5f), 44100.0);
    rig.processor->processedBuffer = toneBuffer (2, 2.0, 48000.0, frequency, 0.25f);
    rig.processor->processedSampleRate = 48000.0;
    rig.player.processedButton.setEnabled (true);
    int highlights = 0;
    rig.player.updateWaveformHighlight = [&] { ++highlights; };
    rig.play();

    int played = 0;
    // Renders one block and compares it with the sine at the device time in `played`, which runs
    // on through the switches. A failed ASSERT leaves only this lambda, before `played` advances,
    // so later calls may then fail as a consequence.
    const auto expectTime = [&] (float amplitude, double tolerance, const char* what)
    {
        auto out = rig.block (2, 480);
        for (int k = 0; k < 480; ++k)
        {
            const double expected = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (played + k) / deviceRate);
            ASSERT_NEAR (out.getSample (0, k), expected, tolerance) << what << " sample " << k;
        }
        played += 480;
    };

    for (int b = 0; b < 10; ++b)
        expectTime (0.5f, 0.01, "A");

    rig.player.buttonClicked (&rig.player.processedButton);
    EXPECT_EQ (rig.player.playback.buffer, rig.processor->processedBuffer);
    EXPECT_TRUE (rig.player.processedButton.toggled);
    EXPECT_FALSE (rig.player.sourceButton.toggled);
    EXPECT_NEAR (rig.player.playback.position.load(), (double) played, 1e-6);
    expectTime (0.25f, 0.004, "B");
    expectTime (0.25f, 0.004, "B");

    rig.player.buttonClicked (&rig.player.sourceButton);
    EXPECT_EQ (rig.player.playback.buffer, rig.processor->sourceBuffer);
    // Two blocks of B bring `played` from 4800 to 5760, which is 0.12 s and so position 5292 in
    // A's 44.1 kHz samples.
    EXPECT_NEAR (rig.player.playback.position.load(), played * 44100.0 / deviceRate, 1e-6);
    expectTime (0.5f, 0.01, "A again");
    EXPECT_EQ (highlights, 3); // first PLAY, B, A
}

class PlayerWrap : public ::testing::TestWithParam<double>
{
};

// The block that reaches sample N - 2 ends there with silence; the next block starts the
// track again and the player keeps playing.
TEST_P (PlayerWrap, EndOfTrackContinuesFromItsStart)
{
    const double deviceRate = GetParam();
    Rig rig;
    rig.startDevice (deviceRate);
    auto source = rampBuffer (1, 1000);
    rig.load (source, 44100.0);
    rig.play();

    const double ratio = 44100.0 / deviceRate;
    int lastSounding = -1;
    juce::AudioBuffer<float> out;
    // Stops at the first block whose last sample is silent and leaves that block in `out` for the
    // checks below. The limit of 10 blocks ends the search if the silence never comes; 1000
    // samples need four blocks at equal rates.
    for (int b = 0; lastSounding < 0 && b < 10; ++b)
    {
        out = rig.block (2, 256);
        if (out.getSample (0, 255) == 0.0f)
            lastSounding = b;
    }
    ASSERT_GE (lastSounding, 0) << "the end of the track never came";

    const double start = lastSounding * 256 * ratio;
    // At equal rates the ratio is 1 and the track ends in block 3, which starts at 768. Samples
    // 768 to 998 sound, so the count is 998 - 768 + 1 = 231, and k from 231 to 255 must be silent.
    const int soundingSamples = (int) std::floor ((998.0 - start) / ratio) + 1;
    for (int k = 0; k < 256; ++k)
        if (k < soundingSamples)
            EXPECT_NE (out.getSample (0, k), 0.0f) << k;
        else
            EXPECT_EQ (out.getSample (0, k), 0.0f) << k;
    EXPECT_NEAR (out.getSample (0, soundingSamples - 1), source->getSample (0, 998), 2.0f / 8192.0f);
    EXPECT_EQ (rig.player.playback.position.load(), 0.0);

    out = rig.block (2, 256);
    EXPECT_EQ (out.getSample (0, 0), source->getSample (0, 0));
    EXPECT_EQ (out.getSample (1, 0), source->getSample (0, 0));
    EXPECT_EQ (rig.player.playback.playState.load(), (int) PlayerComponent::playing);
}

// At another device rate the end is band-limited and rings on; PlaybackSourceTest covers it.
INSTANTIATE_TEST_SUITE_P (Player, PlayerWrap, ::testing::Values (44100.0));

// Selection 0.25..0.5 of 8192 samples: a position before it first jumps to its end (one
// block plays from there), then every pass wraps to its start.
TEST (Player, SelectionLoopConfinesPlayback)
{
    Rig rig;
    auto source = rampBuffer (1, 8192);
    rig.load (source, 44100.0);
    // Loading leaves the player's buffer null until PLAY. The stopped block below needs a track
    // length to turn the selection's fractions into samples: 0.25 and 0.5 of 8192 are 2048 and
    // 4096.
    rig.player.setSource (source, 44100.0);
    rig.player.playback.selectionStart = 0.25;
    rig.player.playback.selectionEnd = 0.5;
    rig.player.playback.loopSelection = true;

    // Stopped: silent, but the position is brought into the selection.
    auto out = rig.block (2, 512);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (rig.player.playback.position.load(), 4096.0);

    // Back before the selection, so that the jump to 4096 now happens while playing. That block
    // ends at 4608 and the next starts at 2048. Four blocks of 512 fill the selection; 3584 + 512
    // = 4096 then wraps, since reaching the end is enough.
    rig.player.playback.setPosition (0.0);
    rig.play();
    const int expectedStarts[] = { 4096, 2048, 2560, 3072, 3584, 2048, 2560 };
    for (int start : expectedStarts)
    {
        out = rig.block (1, 512);
        ASSERT_EQ (out.getSample (0, 0), source->getSample (0, start)) << "block expected from " << start;
        ASSERT_EQ (out.getSample (0, 511), source->getSample (0, start + 511));
    }
}

TEST (Player, PlayFallsBackToTheSourceAndPauseKeepsThePosition)
{
    Rig rig;
    // Set directly on the processor instead of through the rig's load, so "A" is still disabled at
    // the first PLAY.
    rig.processor->sourceBuffer = rampBuffer (2, 44100);
    rig.processor->sourceSampleRate = 44100.0;

    // No buffer and no enabled "A": nothing happens.
    rig.play();
    EXPECT_EQ (rig.player.playback.playState.load(), (int) PlayerComponent::stopped);
    EXPECT_FALSE (rig.player.playButton.toggled);
    EXPECT_EQ (rig.player.playback.buffer, nullptr);

    rig.player.sourceButton.setEnabled (true);
    rig.play();
    EXPECT_EQ (rig.player.playback.playState.load(), (int) PlayerComponent::playing);
    EXPECT_TRUE (rig.player.playButton.toggled);
    EXPECT_TRUE (rig.player.sourceButton.toggled);
    EXPECT_EQ (rig.player.playback.buffer, rig.processor->sourceBuffer);

    rig.block (2, 300);
    // A second PLAY pauses. The paused block is silent and leaves the position alone, so the third
    // PLAY goes on with sample 300, the first one not yet played.
    rig.play();
    EXPECT_EQ (rig.player.playback.playState.load(), (int) PlayerComponent::paused);
    EXPECT_FALSE (rig.player.playButton.toggled);
    auto out = rig.block (2, 300);
    EXPECT_EQ (out.getMagnitude (0, 300), 0.0f);
    EXPECT_EQ (rig.player.playback.position.load(), 300.0);

    rig.play();
    out = rig.block (2, 300);
    EXPECT_EQ (out.getSample (0, 0), rig.processor->sourceBuffer->getSample (0, 300));
}

TEST (Player, DisabledSourceButtonsDoNothing)
{
    Rig rig;
    rig.load (rampBuffer (2, 1000), 44100.0);
    rig.processor->processedBuffer = rampBuffer (2, 1000);
    rig.player.sourceButton.setEnabled (false);
    for (int mode : { (int) processMode, (int) realtimeMode })
    {
        rig.processor->mode = mode;
        // The chain starts on because an accepted "A" click in realtime mode would switch it off.
        // In process mode an accepted click would set a buffer instead, so both are checked.
        rig.processor->chainOn = true;
        rig.player.buttonClicked (&rig.player.processedButton);
        rig.player.buttonClicked (&rig.player.sourceButton);
        EXPECT_EQ (rig.player.playback.buffer, nullptr);
        EXPECT_TRUE (rig.processor->chainOn.load());
        EXPECT_FALSE (rig.player.sourceButton.toggled || rig.player.processedButton.toggled);
    }
    EXPECT_TRUE (rig.messages.empty());
}

TEST (Player, VolumeKnobSetsTheGainAndShowsPercent)
{
    // The percentage is rounded to the nearest whole number: 0.125 gives 12.5 and shows 13, 0.004
    // gives 0.4 and shows 0.
    const struct
    {
        float knob;
        const char* text;
    } cases[] = { { 0.5f, "Vol: 50%" }, { 0.6f, "Vol: 60%" }, { 0.0f, "Vol: 0%" }, { 1.0f, "Vol: 100%" }, { 0.125f, "Vol: 13%" }, { 0.004f, "Vol: 0%" } };

    Rig rig;
    for (const auto& c : cases)
    {
        rig.messages.clear();
        rig.player.volumeKnob.setNormalisedValue (c.knob);
        rig.player.knobValueChanged (&rig.player.volumeKnob);
        EXPECT_EQ (rig.player.playback.volume.load(), rig.player.volumeKnob.normalisedValue);
        ASSERT_EQ (rig.messages.size(), 1u);
        EXPECT_EQ (rig.messages[0].text, c.text);
        EXPECT_EQ (rig.messages[0].about, &rig.player.volumeKnob);
    }
}

TEST (Player, RealtimeModeButtonsSwitchTheChainAndKeepTheSource)
{
    Rig rig;
    rig.load (rampBuffer (2, 1000), 44100.0);
    rig.processor->processedBuffer = rampBuffer (2, 1000);
    rig.processor->mode = realtimeMode;
    // Entering realtime mode switches the chain on without a message, so `rig.messages` holds just
    // the two clicks below.
    rig.player.enterRealtimeMode();
    EXPECT_TRUE (rig.processor->chainOn.load());
    EXPECT_TRUE (rig.player.processedButton.toggled && rig.player.processedButton.isEnabled());
    EXPECT_EQ (rig.player.playback.buffer, rig.processor->sourceBuffer);

    rig.player.buttonClicked (&rig.player.sourceButton);
    EXPECT_FALSE (rig.processor->chainOn.load());
    EXPECT_TRUE (rig.player.sourceButton.toggled);
    rig.player.buttonClicked (&rig.player.processedButton);
    EXPECT_TRUE (rig.processor->chainOn.load());
    EXPECT_EQ (rig.player.playback.buffer, rig.processor->sourceBuffer);

    ASSERT_EQ (rig.messages.size(), 2u);
    EXPECT_EQ (rig.messages[0].text, "CHAIN OFF");
    EXPECT_EQ (rig.messages[1].text, "CHAIN ON");
    EXPECT_EQ (rig.messages[0].about, &rig.player.sourceButton);
    EXPECT_EQ (rig.messages[1].about, &rig.player.processedButton);

    // Back in process mode "A" is the active, enabled source; "B" follows the processed buffer.
    rig.processor->mode = processMode;
    rig.player.enterProcessMode();
    EXPECT_TRUE (rig.player.sourceButton.toggled && rig.player.sourceButton.isEnabled());
    EXPECT_FALSE (rig.player.processedButton.toggled);
    EXPECT_TRUE (rig.player.processedButton.isEnabled());
}

// A track given up is freed after the lock is released, so the audio thread never waits
// for the memory to be returned.
TEST (Player, ReplacedBuffersAreFreedOutsideTheLock)
{
    Rig rig;
    int freed = 0;
    bool freedUnderLock = false;
    const auto tracked = [&]
    {
        return std::shared_ptr<juce::AudioBuffer<float>> (new juce::AudioBuffer<float> (2, 100), [&] (juce::AudioBuffer<float>* b)
        {
            // The deleter runs where the last reference goes. If the lock can be taken there,
            // nobody holds it and it is given back at once; otherwise the buffer is being freed
            // under it. This needs a lock its holder cannot take twice: with a recursive one the
            // try would succeed and show nothing.
            if (rig.player.playback.lock.try_lock())
                rig.player.playback.lock.unlock();
            else
                freedUnderLock = true;
            ++freed;
            delete b;
        });
    };

    // Passed as temporaries, so the test keeps no reference and the player decides when a buffer
    // dies: the second call frees the first buffer, the reset below the second.
    rig.player.setSource (tracked(), 44100.0);
    rig.player.setSource (tracked(), 48000.0);
    EXPECT_EQ (freed, 1);
    rig.player.playback.playState = PlayerComponent::playing;
    rig.player.playback.setPosition (50.0);
    rig.player.resetForNewFile();
    EXPECT_EQ (freed, 2);
    EXPECT_FALSE (freedUnderLock);
    EXPECT_EQ (rig.player.playback.buffer, nullptr);
    EXPECT_EQ (rig.player.playback.position.load(), 0.0);
    EXPECT_EQ (rig.player.playback.playState.load(), (int) PlayerComponent::stopped);
    EXPECT_FALSE (rig.player.playButton.isEnabled() || rig.player.sourceButton.isEnabled() || rig.player.processedButton.isEnabled());
}

namespace
{
// A mono reference whose samples differ from any ramp's: sample i is -(i + 1) / 65536.
std::shared_ptr<juce::AudioBuffer<float>> referenceBuffer (int length)
{
    // Dividing by a power of two keeps each sample exact in a float, and i + 1 keeps sample 0 from
    // being silent. 40000 samples, the longest length used here, reach about -0.61.
    auto b = std::make_shared<juce::AudioBuffer<float>> (1, length);
    for (int i = 0; i < length; ++i)
        b->setSample (0, i, -(float) (i + 1) / 65536.0f);
    return b;
}
}

// REF plays the reference from the time reached, on both outputs: as it is without MATCH; with
// MATCH at the level of A and B (here the master's, the quietest: 6 dB down). B afterwards is the
// master again, untrimmed.
TEST (Player, RefPlaysTheReferenceAtUnityOrAtTheLevelOfAAndB)
{
    for (const bool match : { false, true })
    {
        SCOPED_TRACE (match ? "MATCH on" : "MATCH off");
        Rig rig;
        rig.load (rampBuffer (2, 20000), 44100.0);
        rig.processor->processedBuffer = rampBuffer (2, 20000);
        rig.processor->processedSampleRate = 44100.0;
        // With the reference at -10 below, the three levels are -12, -16 and -10. The lowest is
        // the common level, so MATCH cuts the reference by 6 dB, a factor of about 0.501, and
        // leaves B alone.
        rig.processor->runLoudness.sourceLufs = -12.0f;
        rig.processor->runLoudness.masterLufs = -16.0f;
        rig.player.processedButton.setEnabled (true);
        rig.engine->loudnessMatch.setEnabled (match);

        // No reference: REF is greyed and does nothing.
        EXPECT_FALSE (rig.player.referenceButton.isEnabled());
        rig.player.buttonClicked (&rig.player.referenceButton);
        EXPECT_EQ (rig.player.playback.buffer, nullptr);

        const auto reference = referenceBuffer (30000);
        rig.player.setReference (reference, 44100.0, -10.0f);
        EXPECT_TRUE (rig.player.referenceButton.isEnabled());
        rig.play();
        for (int b = 0; b < 4; ++b)
            rig.block (2, 512);

        rig.player.buttonClicked (&rig.player.referenceButton);
        EXPECT_EQ (rig.player.playback.buffer, reference);
        EXPECT_TRUE (rig.player.referenceButton.toggled);
        EXPECT_FALSE (rig.player.sourceButton.toggled || rig.player.processedButton.toggled);
        EXPECT_EQ (rig.player.playback.position.load(), 2048.0);
        // Past the trim's ramp from A's level.
        rig.block (2, 512);
        // Four blocks before the switch and two for the ramp make 6 * 512 = 3072, where the
        // compared block starts. It ends at 3584, and two more blocks after the switch to B give
        // the 4608 checked last.
        rig.block (2, 512);

        const float gain = match ? std::pow (10.0f, -6.0f / 20.0f) : 1.0f;
        auto out = rig.block (2, 512);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 512; ++k)
                ASSERT_FLOAT_EQ (out.getSample (c, k), reference->getSample (0, 3072 + k) * gain) << "channel " << c << " sample " << k;

        rig.player.buttonClicked (&rig.player.processedButton);
        EXPECT_EQ (rig.player.playback.buffer, rig.processor->processedBuffer);
        EXPECT_FALSE (rig.player.referenceButton.toggled);
        rig.block (2, 512);
        rig.block (2, 512);
        out = rig.block (2, 512);
        EXPECT_FLOAT_EQ (out.getSample (1, 0), rig.processor->processedBuffer->getSample (1, 4608));
    }
}

// Live, REF takes the chain off and is not measured as the track; A or B plays the track again.
TEST (Player, RefInRealtimeModeBypassesTheChainAndTheLiveFigures)
{
    Rig rig;
    rig.load (rampBuffer (2, 20000), 44100.0);
    rig.processor->mode = realtimeMode;
    rig.player.enterRealtimeMode();
    const auto reference = referenceBuffer (40000);
    rig.player.setReference (reference, 44100.0, -10.0f);
    rig.play();

    rig.player.buttonClicked (&rig.player.referenceButton);
    EXPECT_FALSE (rig.processor->chainOn.load());
    EXPECT_EQ (rig.player.playback.buffer, reference);
    // Longer than the meter's first 400 ms block.
    for (int b = 0; b < 60; ++b)
    {
        // No block was rendered before REF, so the reference starts at sample 0. 60 blocks are
        // 30720 samples, about 0.7 s, and stay inside its 40000. Reading output 1 also shows that
        // the mono reference reaches the second output.
        auto out = rig.block (2, 512);
        ASSERT_EQ (out.getSample (1, 7), reference->getSample (0, b * 512 + 7)) << "block " << b;
    }
    EXPECT_EQ (rig.engine->loudnessMatch.liveSourceLufs(), LoudnessMatch::unknown);

    rig.player.buttonClicked (&rig.player.processedButton);
    EXPECT_TRUE (rig.processor->chainOn.load());
    EXPECT_EQ (rig.player.playback.buffer, rig.processor->sourceBuffer);
    EXPECT_TRUE (rig.player.processedButton.toggled);
    EXPECT_FALSE (rig.player.referenceButton.toggled);
}
