/*
 * Pins down the sample-by-sample compressor: the length of its delay, the shape of its gain curve,
 * what its detector listens to and what a second setup() does to a running instance. Each test
 * calls setup() first, then adjusts the knee or gains, and then feeds samples through process() or
 * reads the public fields. The expected values are worked out by hand from the settings, not taken
 * from another implementation.
 */
#include "dsp/Compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using DSP::Compressor;

namespace
{
    float decibelsToGain (float db) { return std::pow (10.0f, db / 20.0f); }

    // Gain in dB applied to a unit input once the envelope has settled on a steady key.
    float settledGainDb (Compressor<float>& compressor, float keyDb)
    {
        float y = 0.0f;
        for (int n = 0; n < 20000; ++n)
            y = compressor.process (1.0f, decibelsToGain (keyDb));
        return 20.0f * std::log10 (y);
    }
} // namespace

TEST (Compressor, LookaheadSamplesUseTheSinglePrecisionMillisecond)
{
    // The counts are rounded up: 0.5 ms at 44.1 kHz is 22.05 samples and gives 23. At 48 kHz it is
    // 24 on paper, but 0.001f lies slightly above 0.001, so the product passes 24 and 25 is
    // expected.
    const struct { float ms; double rate; int samples; } cases[] = {
        { 0.5f, 44100.0, 23 }, { 0.5f, 48000.0, 25 }, { 0.5f, 88200.0, 45 }, { 0.5f, 96000.0, 49 },
        { 0.2f, 44100.0, 9 },  { 0.2f, 48000.0, 10 }, { 0.2f, 88200.0, 18 }, { 0.2f, 96000.0, 20 },
    };
    for (const auto& c : cases)
    {
        Compressor<float> compressor;
        compressor.setup (c.rate, 1.0f, 100.0f, -10.0f, 2.0f, c.ms);
        EXPECT_EQ (compressor.lookaheadSamples, c.samples) << c.ms << " ms at " << c.rate;
        EXPECT_EQ (compressor.delayBuffer.size(), (size_t) c.samples);
    }
}

TEST (Compressor, KneeFollowsTheThreshold)
{
    Compressor<float> compressor;
    compressor.setup (48000.0, 1.0f, 100.0f, -10.0f, 2.0f, 0.0f);
    // The knee is centred on the threshold, half its width to each side: -10 dB plus and minus
    // 1.75 dB. setKnee() must move both edges at once, without another setup().
    EXPECT_FLOAT_EQ (compressor.kneeWidthDb, 3.5f);
    EXPECT_FLOAT_EQ (compressor.kneeLowDb, -11.75f);
    EXPECT_FLOAT_EQ (compressor.kneeHighDb, -8.25f);

    compressor.setKnee (0.5f);
    EXPECT_FLOAT_EQ (compressor.kneeWidthDb, 5.0f);
    EXPECT_FLOAT_EQ (compressor.kneeLowDb, -12.5f);
    EXPECT_FLOAT_EQ (compressor.kneeHighDb, -7.5f);
}

TEST (Compressor, StaticCurveAtSteadyKeyLevels)
{
    // Threshold -10 dB, ratio 2, knee 0.35: bypass below the threshold, a quarter to a half of the
    // full slope inside the knee, the full slope above it.
    const struct { float knee, keyDb, gainDb; } cases[] = {
        { 0.35f, -12.0f, 0.0f },
        { 0.35f, -9.0f, -1.0f * (2.75f / 3.5f) * 0.5f * 0.5f },
        { 0.35f, -4.0f, -3.0f },
        { 0.35f, 0.0f, -5.0f },
        { 0.0f, -9.0f, -0.5f },
    };
    // In the second case the key is 1 dB over the threshold and 2.75 dB into the 3.5 dB knee, so
    // the gain is about -0.196 dB. At -4 dB the 6 dB overshoot is halved by ratio 2, which gives
    // -3 dB.
    for (const auto& c : cases)
    {
        Compressor<float> compressor;
        compressor.setup (48000.0, 0.0f, 100.0f, -10.0f, 2.0f, 0.0f);
        compressor.setKnee (c.knee);
        EXPECT_NEAR (settledGainDb (compressor, c.keyDb), c.gainDb, 0.01f) << "knee " << c.knee << ", key " << c.keyDb << " dB";
    }
}

TEST (Compressor, BelowThresholdTheDelayedInputPassesExactly)
{
    Compressor<float> compressor;
    compressor.setup (44100.0, 1.0f, 100.0f, -6.0f, 4.0f, 0.5f);
    // A large output gain that must not show: below the threshold the input is expected back
    // unchanged, not five times louder.
    compressor.outputGain = 5.0f;
    // The delay is one sample shorter than the buffer: 0.5 ms at 44.1 kHz gives 23 slots and 22
    // samples of delay. The input stays within 0.4, under the -6 dB threshold of about 0.501.
    const int delay = compressor.lookaheadSamples - 1;

    std::mt19937 random (11);
    std::uniform_real_distribution<float> level (-0.4f, 0.4f);
    std::vector<float> input (3000);
    for (auto& x : input)
        x = level (random);

    for (int n = 0; n < (int) input.size(); ++n)
    {
        const float expected = n < delay ? 0.0f : input[(size_t) (n - delay)];
        ASSERT_EQ (compressor.process (input[(size_t) n]), expected) << n;
    }
}

TEST (Compressor, SelfKeyedDetectorSeesTheGainedInput)
{
    Compressor<float> keyed, selfKeyed;
    for (auto* c : { &keyed, &selfKeyed })
    {
        c->setup (48000.0, 2.0f, 50.0f, -20.0f, 3.0f, 0.5f);
        c->inputGain = 2.0f;
    }

    for (int n = 0; n < 5000; ++n)
    {
        const float x = 0.3f * (float) std::sin (n * 0.05);
        // An explicit key is used as given, without the input gain, so it must be doubled by hand
        // to equal what the self-keyed detector hears.
        ASSERT_EQ (selfKeyed.process (x), keyed.process (x, x * 2.0f)) << n;
    }
}

TEST (Compressor, ZeroLookaheadPassesTheCurrentSample)
{
    Compressor<float> compressor;
    compressor.setup (48000.0, 1.0f, 100.0f, -10.0f, 2.0f, 0.0f);
    EXPECT_EQ (compressor.lookaheadSamples, 0);
    EXPECT_EQ (compressor.process (0.1f), 0.1f);
    EXPECT_EQ (compressor.process (-0.2f), -0.2f);
}

TEST (Compressor, ShorterSetupBringsTheWritePositionBackIntoRange)
{
    Compressor<float> compressor;
    compressor.setup (96000.0, 1.0f, 100.0f, -10.0f, 2.0f, 0.5f);
    for (int n = 0; n < 40; ++n)
        compressor.process (0.01f);
    // The first setup has 49 slots, so position 40 is valid there. The second has only 9, and a
    // position left at 40 would index outside the shorter buffer.
    ASSERT_EQ (compressor.writePosition, 40);

    compressor.setup (44100.0, 1.0f, 100.0f, -10.0f, 2.0f, 0.2f);
    ASSERT_LT (compressor.writePosition, compressor.lookaheadSamples);
    // Eight zeros come out first, which shows that the second setup also cleared the old 0.01
    // samples from the delay.
    for (int n = 0; n < 50; ++n)
        ASSERT_EQ (compressor.process (0.01f), n < 8 ? 0.0f : 0.01f) << n;
}
