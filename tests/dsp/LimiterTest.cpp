/*
 * Checks the limiter sample by sample: how its look-ahead becomes a delay line, what comes out for
 * loud and quiet input, and how a repeated setup behaves. setup() takes the sample rate first, the
 * ceiling in dB third and the look-ahead in milliseconds last. process() takes one sample and
 * returns an earlier one, so the tests count calls to find the delay.
 */
#include "dsp/Limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using DSP::Limiter;

TEST (Limiter, ConstructionMatchesAOneMillisecondSetupAt44100)
{
    Limiter<float> limiter;
    EXPECT_EQ (limiter.lookaheadSamples, 45);
    EXPECT_EQ (limiter.delayBuffer.size(), 45u);
    EXPECT_EQ (limiter.ceilingGain, 1.0f);
    EXPECT_EQ (limiter.envelope.attackCoefficient, 0.0f);
    EXPECT_EQ (limiter.envelope.releaseCoefficient, DSP::timeCoefficient (20.0f, 44100.0));
}

TEST (Limiter, LookaheadSamplesRoundUp)
{
    // One millisecond at 44100 Hz is 44.1 samples and takes 45 slots, while 48000 Hz gives exactly
    // 48 and must not become 49.
    const struct { double rate; int samples; } cases[] = { { 44100.0, 45 }, { 48000.0, 48 }, { 88200.0, 89 }, { 96000.0, 96 } };
    for (const auto& c : cases)
    {
        Limiter<float> limiter;
        limiter.setup (c.rate, 50.0f, 0.0f, 1.0f);
        EXPECT_EQ (limiter.lookaheadSamples, c.samples) << c.rate;
        EXPECT_EQ (limiter.delayBuffer.size(), (size_t) c.samples) << c.rate;
    }
}

TEST (Limiter, ConstantOverloadComesOutExactlyAtTheCeilingAfterTheDelay)
{
    Limiter<float> limiter;
    limiter.setup (44100.0, 50.0f, 0.0f, 1.0f);

    for (int n = 0; n < 2000; ++n)
    {
        const float y = limiter.process (2.0f);
        // A buffer of 45 slots delays by 44 samples; from then on the gain must be exactly 0.5 to
        // bring 2.0 to 1.0.
        ASSERT_EQ (y, n < 44 ? 0.0f : 1.0f) << n;
    }
}

TEST (Limiter, QuietSignalIsOnlyDelayedAndScaledByTheCeiling)
{
    Limiter<float> limiter;
    limiter.setup (48000.0, 50.0f, -3.0f, 1.0f);
    EXPECT_FLOAT_EQ (limiter.ceilingGain, std::pow (10.0f, -3.0f / 20.0f));

    const int delay = limiter.lookaheadSamples - 1;
    std::mt19937 random (3);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    std::vector<float> input (4000);
    for (auto& x : input)
        x = level (random);

    for (int n = 0; n < (int) input.size(); ++n)
    {
        // Input within ±1 is scaled but not limited, even where it exceeds the ceiling gain of
        // about 0.708.
        const float expected = n < delay ? 0.0f : input[(size_t) (n - delay)] * limiter.ceilingGain * 1.0f;
        ASSERT_EQ (limiter.process (input[(size_t) n]), expected) << n;
    }
}

TEST (Limiter, ShorterSetupBringsTheWritePositionBackIntoRange)
{
    Limiter<float> limiter;
    limiter.setup (96000.0, 50.0f, 0.0f, 1.0f);
    for (int n = 0; n < 90; ++n)
        limiter.process (0.25f);
    ASSERT_EQ (limiter.writePosition, 90);

    limiter.setup (44100.0, 50.0f, 0.0f, 1.0f);
    ASSERT_LT (limiter.writePosition, limiter.lookaheadSamples);
    ASSERT_GE (limiter.writePosition, 0);
    // The leading zeros also show that the old 0.25 samples are gone from the delay line.
    for (int n = 0; n < 200; ++n)
        ASSERT_EQ (limiter.process (0.5f), n < 44 ? 0.0f : 0.5f) << n;
}

TEST (Limiter, ZeroAndOneSampleLookahead)
{
    Limiter<float> none;
    none.setup (44100.0, 50.0f, 0.0f, 0.0f);
    EXPECT_EQ (none.lookaheadSamples, 0);
    EXPECT_EQ (none.process (0.3f), 0.3f);

    Limiter<float> one;
    one.setup (1000.0, 50.0f, 0.0f, 1.0f);
    ASSERT_EQ (one.lookaheadSamples, 1);
    // A single slot still delays by a full sample, whereas the longer buffers above delay by one
    // less than their size.
    EXPECT_EQ (one.process (0.3f), 0.0f);
    EXPECT_EQ (one.process (0.4f), 0.3f);
    EXPECT_EQ (one.process (0.5f), 0.4f);
}
