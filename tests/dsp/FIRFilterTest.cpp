/*
 * Tests the low-pass FIR filter in its scalar form and in the form that runs several filters in
 * the lanes of a SIMD register. A design call sizes the buffers and writes the taps, and
 * processSample() then runs a circular history whose index is wrapped with a mask. reset() clears
 * the taps along with the history, so a filter is silent until taps are written again, and the
 * order of design, reset and tap writing matters.
 */
#include "dsp/FIRFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using DSP::FIRFilter;
using Vector = juce::dsp::SIMDRegister<float>;

namespace
{
    // Amplitude of the settled response to a sine of the given frequency.
    double sineGain (FIRFilter<float>& filter, double frequency, double sampleRate)
    {
        double peak = 0.0;
        for (int n = 0; n < 4 * filter.numTaps + 4096; ++n)
        {
            const float y = filter.processSample ((float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * n / sampleRate));
            // Skips the first two filter lengths, so neither the start of the sine nor history
            // left by an earlier call counts. With 512 taps, 6144 samples run and the first 1024
            // are ignored.
            if (n >= 2 * filter.numTaps)
                peak = std::max (peak, (double) std::abs (y));
        }
        return peak;
    }
} // namespace

TEST (FIRFilter, DesignedTapsAreSymmetricAndSettleToTheirSum)
{
    FIRFilter<float> filter;
    filter.designLowPass (512, 44100.0, 1000.0);

    ASSERT_EQ (filter.coefficients.size(), 512u);
    ASSERT_EQ (filter.history.size(), 512u);
    EXPECT_EQ (filter.mask, 511);

    double sum = 0.0;
    for (int i = 0; i < 512; ++i)
    {
        EXPECT_EQ (filter.coefficients[(size_t) i], filter.coefficients[(size_t) (511 - i)]) << i;
        sum += filter.coefficients[(size_t) i];
    }
    // The sum of the taps is the gain for a constant input, so a value near 1 keeps the level of
    // the pass band.
    EXPECT_NEAR (sum, 1.0, 0.01);

    float y = 0.0f;
    // 600 samples are more than the 512 taps, so the history is full of ones and the output equals
    // the sum of the taps.
    for (int n = 0; n < 600; ++n)
        y = filter.processSample (1.0f);
    EXPECT_NEAR (y, sum, 1e-5);
}

TEST (FIRFilter, ImpulseResponseIsTheTapsReversed)
{
    const struct { int taps; double rate, cutoff; } cases[] = {
        { 64, 44100.0, 5000.0 }, { 512, 48000.0, 120.0 }, { 1024, 96000.0, 2500.0 }, { 2048, 44100.0, 60.0 },
    };

    for (const auto& c : cases)
    {
        FIRFilter<float> filter;
        filter.designLowPass (c.taps, c.rate, c.cutoff);

        for (int n = 0; n < c.taps; ++n)
        {
            const float y = filter.processSample (n == 0 ? 1.0f : 0.0f);
            // The newest sample meets the last tap: with 64 taps, output 0 is coefficient 63 and
            // output 63 is coefficient 0. One sample later the impulse has left the window and the
            // output must be exactly zero.
            ASSERT_EQ (y, filter.coefficients[(size_t) (c.taps - 1 - n)]) << c.taps << " taps, output " << n;
        }
        EXPECT_EQ (filter.processSample (0.0f), 0.0f);
    }
}

TEST (FIRFilter, PassesTheBandBelowTheCutoffAndStopsTheBandAbove)
{
    FIRFilter<float> filter;
    filter.designLowPass (512, 48000.0, 1000.0);

    EXPECT_NEAR (sineGain (filter, 300.0, 48000.0), 1.0, 0.05);
    EXPECT_NEAR (sineGain (filter, 1000.0, 48000.0), 0.5, 0.05);
    EXPECT_LT (sineGain (filter, 4000.0, 48000.0), 0.05);
}

TEST (FIRFilter, ResetKeepsTheMaskForLengthsThatAreNoPowerOfTwo)
{
    FIRFilter<float> filter;
    filter.designLowPass (256, 48000.0, 1000.0);
    ASSERT_EQ (filter.mask, 255);

    // Changes the length directly, without a new design. The mask must stay one less than a power
    // of two: 99 has gaps in its bits, so wrapping with it would skip some slots.
    filter.numTaps = 100;
    filter.reset();
    EXPECT_EQ (filter.mask, 255);
    EXPECT_EQ (filter.coefficients.size(), 100u);
    // Every masked index stays inside the history.
    EXPECT_GE (filter.history.size(), 256u);
    // 1000 samples take the index round the 256 slots several times. The output is zero because
    // reset() also cleared the taps.
    for (int n = 0; n < 1000; ++n)
        EXPECT_EQ (filter.processSample (1.0f), 0.0f);
}

TEST (FIRFilter, ResetAfterADesignSilencesTheFilter)
{
    FIRFilter<float> filter;
    filter.designLowPass (512, 44100.0, 1000.0);
    filter.reset();

    EXPECT_EQ (filter.position, 0);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    for (int n = 0; n < 2000; ++n)
        ASSERT_EQ (filter.processSample (level (random)), 0.0f);
}

TEST (FIRFilter, FourLanesEqualFourScalarFiltersBitForBit)
{
    const double cutoffs[] = { 80.0, 700.0, 4000.0, 15000.0 };
    for (const int taps : { 64, 512, 1024 })
    {
        FIRFilter<float> scalar[4];
        FIRFilter<Vector> lanes;
        // This design only sizes the vector filter's buffers. The reset must come before the taps
        // are copied in, since it would wipe them.
        lanes.designLowPass (taps, 48000.0, 1000.0);
        lanes.reset();

        for (size_t k = 0; k < 4; ++k)
        {
            scalar[k].designLowPass (taps, 48000.0, cutoffs[k]);
            // Lane k receives the taps of scalar filter k, so one pass over the history computes
            // four different cut-offs. The test assumes that Vector holds at least four floats.
            for (int i = 0; i < taps; ++i)
                lanes.coefficients[(size_t) i][k] = scalar[k].coefficients[(size_t) i];
        }

        std::mt19937 random (42);
        std::uniform_real_distribution<float> level (-1.0f, 1.0f);
        for (int n = 0; n < 3 * taps; ++n)
        {
            const float x = level (random);
            const Vector y = lanes.processSample (Vector (x));
            for (size_t k = 0; k < 4; ++k)
            {
                const float expected = scalar[k].processSample (x);
                const float got = y[k];
                // Compares the bytes, which is stricter than ==: zero and minus zero are equal as
                // floats but differ here.
                ASSERT_EQ (std::memcmp (&expected, &got, sizeof (float)), 0) << taps << " taps, lane " << k << ", sample " << n;
            }
        }
    }
}

TEST (FIRFilter, VectorDesignWritesTheFloatTapsToEveryLane)
{
    FIRFilter<float> scalar;
    FIRFilter<Vector> lanes;
    scalar.designLowPass (128, 44100.0, 3000.0);
    lanes.designLowPass (128, 44100.0, 3000.0);

    for (size_t i = 0; i < 128; ++i)
        for (size_t k = 0; k < Vector::size(); ++k)
            ASSERT_EQ (lanes.coefficients[i][k], scalar.coefficients[i]);

    // Aligned SIMD loads need both buffers to start on a register boundary, which an ordinary
    // float array does not guarantee.
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (lanes.history.data()) % alignof (Vector), 0u);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (lanes.coefficients.data()) % alignof (Vector), 0u);
}

// A cut-off at or above Nyquist passes everything, delayed by half the filter's length (the
// chain's dry delay), so that the band above it, dry minus this filter, is exactly empty.
TEST (FIRFilter, CutoffAtOrAboveNyquistIsThePlainDelay)
{
    // Nyquist is 4000 Hz at this 8000 Hz rate, so the first cut-off tests the boundary itself and
    // the others lie above it.
    for (const double cutoff : { 4000.0, 5000.0, 12000.0 })
        for (const int taps : { 64, 512 })
        {
            FIRFilter<float> filter;
            filter.designLowPass (taps, 8000.0, cutoff);
            std::vector<float> input (3000);
            for (size_t i = 0; i < input.size(); ++i)
                input[i] = std::sin (0.37f * (float) i) * 0.8f;
            for (int n = 0; n < (int) input.size(); ++n)
            {
                // With 64 taps the delay is 32 samples. An exact match needs a single tap of 1 and
                // zeros elsewhere; as the newest sample meets the last tap, that tap is at index
                // 31.
                const float expected = n >= taps / 2 ? input[(size_t) (n - taps / 2)] : 0.0f;
                ASSERT_EQ (filter.processSample (input[(size_t) n]), expected) << cutoff << " Hz, " << taps << " taps, sample " << n;
            }
        }
}
