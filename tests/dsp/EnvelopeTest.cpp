/*
 * Checks the envelope follower's timing and reset. Each test sets the times first, then drives
 * process() with steps and reads the returned level or the stored value and coefficients.
 */
#include "dsp/Envelope.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (Envelope, ZeroAttackFollowsAStepOnTheSameSample)
{
    DSP::Envelope<float> envelope;
    envelope.setTimes (0.0f, 50.0f, 44100.0);

    EXPECT_EQ (envelope.attackCoefficient, 0.0f);
    EXPECT_EQ (envelope.process (0.0f), 0.0f);
    EXPECT_EQ (envelope.process (0.5f), 0.5f);
    // A negative input gives a positive level, so the detector follows the magnitude of the
    // signal.
    EXPECT_EQ (envelope.process (-0.75f), 0.75f);
}

TEST (Envelope, CoversNinetyNinePercentOfAStepInTheGivenTime)
{
    const struct { float ms; double rate; } cases[] = { { 10.0f, 48000.0 }, { 20.0f, 44100.0 }, { 250.0f, 96000.0 } };

    for (const auto& c : cases)
    {
        // Turns the time into a sample count: 10 ms at 48 kHz is 480. After that many samples a
        // rise from 0 should reach 0.99 and a fall from 1 should be down to 0.01.
        const int samples = (int) std::lround (c.ms * c.rate * 0.001);

        DSP::Envelope<float> rising;
        rising.setTimes (c.ms, 0.0f, c.rate);
        for (int n = 0; n < samples; ++n)
            rising.process (1.0f);
        EXPECT_NEAR (rising.value, 0.99f, 1e-3f) << c.ms << " ms attack at " << c.rate;

        DSP::Envelope<float> falling;
        falling.setTimes (0.0f, c.ms, c.rate);
        // With zero attack one sample is enough to bring the value to 1, the starting point for
        // the release.
        falling.process (1.0f);
        for (int n = 0; n < samples; ++n)
            falling.process (0.0f);
        EXPECT_NEAR (falling.value, 0.01f, 1e-4f) << c.ms << " ms release at " << c.rate;
    }
}

TEST (Envelope, ResetClearsTheValueOnly)
{
    DSP::Envelope<float> envelope;
    envelope.setTimes (5.0f, 80.0f, 48000.0);
    envelope.process (0.9f);
    const float attack = envelope.attackCoefficient, release = envelope.releaseCoefficient;

    envelope.reset();
    EXPECT_EQ (envelope.value, 0.0f);
    EXPECT_EQ (envelope.attackCoefficient, attack);
    EXPECT_EQ (envelope.releaseCoefficient, release);
}
