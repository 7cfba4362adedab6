/*
 * Checks a second-order filter in two ways. The coefficient tests compare a0 to b2 with known
 * values, or put them into the transfer function to read the gain at a chosen frequency without
 * running a sample. The others feed samples through process(), which also depends on the state in
 * z1 and z2. Settings take effect through calculateCoefficients(), so a test that changes a field
 * calls it before looking at the result.
 */
#include "dsp/Biquad.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
#include <random>

using DSP::Biquad;

namespace
{
    // frequency is a fraction of the sample rate, so 0.5 is Nyquist. The coefficients are
    // calculated last, once all four settings are in place.
    Biquad makeBiquad (int type, double frequency, double q, double gainDb)
    {
        Biquad b;
        b.type = type;
        b.frequency = frequency;
        b.q = q;
        b.gainDb = gainDb;
        b.calculateCoefficients();
        return b;
    }

    // Magnitude of the response at a frequency given as a fraction of the sample rate.
    double magnitude (const Biquad& b, double frequency)
    {
        // z1 here is one sample of delay on the unit circle, not the filter's state: 1 at
        // frequency 0 and -1 at 0.5. The a values form the numerator, the b values the
        // denominator, whose leading term is 1.
        const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency);
        const auto z2 = z1 * z1;
        return std::abs ((b.a0 + b.a1 * z1 + b.a2 * z2) / (1.0 + b.b1 * z1 + b.b2 * z2));
    }

    double gain (double db) { return std::pow (10.0, db / 20.0); }
} // namespace

TEST (Biquad, DefaultsPassTheSignalUnchanged)
{
    // calculateCoefficients() is not called, so this checks the initial coefficients, not a low
    // pass worked out at 0.5.
    Biquad b;
    EXPECT_EQ (b.type, DSP::lowPass);
    EXPECT_EQ (b.frequency, 0.5);
    EXPECT_EQ (b.q, 0.707);
    for (double x : { 0.5, -0.25, 1.0 })
        EXPECT_EQ (b.process (x), x);
}

TEST (Biquad, HighPassAtZeroFrequencyCancelsToTheIdentity)
{
    // Numerator and denominator are both 1, -2, 1. The poles lie on the unit circle, where an
    // error would not die away, so the coefficients must match exactly.
    Biquad b = makeBiquad (DSP::highPass, 0.0, 0.707, 0.0);
    EXPECT_EQ (b.a0, 1.0);
    EXPECT_EQ (b.a1, -2.0);
    EXPECT_EQ (b.a2, 1.0);
    EXPECT_EQ (b.b1, -2.0);
    EXPECT_EQ (b.b2, 1.0);

    std::mt19937 random (5);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    for (int n = 0; n < 1000; ++n)
    {
        const float x = level (random);
        ASSERT_EQ ((float) b.process (x), x) << n;
    }
}

TEST (Biquad, HighShelfHasUnityGainAtDcAndItsGainAtNyquist)
{
    const Biquad b = makeBiquad (DSP::highShelf, 5000.0 / 44100.0, 0.707, 3.0);
    // At DC every delay term is 1, so equal sums mean a gain of 1. At Nyquist the odd terms change
    // sign, hence the minus before a1 and b1 below.
    EXPECT_NEAR (b.a0 + b.a1 + b.a2, 1.0 + b.b1 + b.b2, 1e-12);
    EXPECT_NEAR ((b.a0 - b.a1 + b.a2) / (1.0 - b.b1 + b.b2), gain (3.0), 1e-12);
}

TEST (Biquad, EveryTypeHasItsGainsAtTheBandEdgesAndCentre)
{
    const double f = 0.05;
    // A centre of -1 marks a shelf, which has no fixed value to compare there. The low and high
    // pass have a gain of q at their corner, hence 0.707.
    const struct { int type; double gainDb, dc, centre, nyquist; } cases[] = {
        { DSP::lowPass, 0.0, 1.0, 0.707, 0.0 },
        { DSP::highPass, 0.0, 0.0, 0.707, 1.0 },
        { DSP::bandPass, 0.0, 0.0, 1.0, 0.0 },
        { DSP::notch, 0.0, 1.0, 0.0, 1.0 },
        { DSP::peak, 6.0, 1.0, gain (6.0), 1.0 },
        { DSP::peak, -6.0, 1.0, gain (-6.0), 1.0 },
        { DSP::lowShelf, 6.0, gain (6.0), -1.0, 1.0 },
        { DSP::lowShelf, -6.0, gain (-6.0), -1.0, 1.0 },
        { DSP::highShelf, 6.0, 1.0, -1.0, gain (6.0) },
        { DSP::highShelf, -6.0, 1.0, -1.0, gain (-6.0) },
    };

    for (const auto& c : cases)
    {
        const Biquad b = makeBiquad (c.type, f, 0.707, c.gainDb);
        EXPECT_NEAR (magnitude (b, 0.0), c.dc, 1e-9) << "type " << c.type << ", " << c.gainDb << " dB";
        EXPECT_NEAR (magnitude (b, 0.5), c.nyquist, 1e-9) << "type " << c.type << ", " << c.gainDb << " dB";
        if (c.centre >= 0.0)
            EXPECT_NEAR (magnitude (b, f), c.centre, 1e-3) << "type " << c.type << ", " << c.gainDb << " dB";
        else // shelves are in mid-transition at their corner
        {
            const double cornerDb = 20.0 * std::log10 (magnitude (b, f));
            // A positive product means both have the same sign: a -6 dB shelf must read between -6
            // and 0 dB at its corner.
            EXPECT_GT (cornerDb * c.gainDb, 0.0) << "type " << c.type;
            EXPECT_LT (std::abs (cornerDb), std::abs (c.gainDb)) << "type " << c.type;
        }
    }
}

TEST (Biquad, UnknownTypeKeepsTheCoefficients)
{
    Biquad b = makeBiquad (DSP::peak, 0.1, 1.0, 4.0);
    const Biquad before = b;
    b.type = 9;
    // The frequency moves too, so a recalculation would show in the coefficients.
    b.frequency = 0.3;
    b.calculateCoefficients();
    EXPECT_EQ (b.a0, before.a0);
    EXPECT_EQ (b.a1, before.a1);
    EXPECT_EQ (b.a2, before.a2);
    EXPECT_EQ (b.b1, before.b1);
    EXPECT_EQ (b.b2, before.b2);
}

TEST (Biquad, ProcessFollowsTheResponseAndKeepsStateAcrossCoefficientChanges)
{
    Biquad b = makeBiquad (DSP::peak, 1000.0 / 48000.0, 1.0, 6.0);
    double peak = 0.0;
    for (int n = 0; n < 48000; ++n)
    {
        const double y = b.process (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * n / 48000.0));
        // The first half second is skipped to let the onset settle. A period is 48 samples, so
        // samples fall on the sine's crests.
        if (n > 24000)
            peak = std::max (peak, std::abs (y));
    }
    EXPECT_NEAR (peak, gain (6.0), 1e-3);

    const double z1 = b.z1, z2 = b.z2;
    b.gainDb = -3.0;
    b.calculateCoefficients();
    EXPECT_EQ (b.z1, z1);
    EXPECT_EQ (b.z2, z2);
}

// A corner at or above Nyquist (a 5 kHz shelf at an 8 kHz rate) cannot be placed: every type
// then passes the signal unchanged instead of turning unstable.
TEST (Biquad, CornerAtOrAboveNyquistPassesTheSignalUnchanged)
{
    for (const int type : { (int) DSP::lowPass, (int) DSP::highPass, (int) DSP::highShelf, (int) DSP::lowShelf, (int) DSP::peak })
        for (const double frequency : { 0.5, 0.625, 1.5, 2.0 })
        {
            // 0.625 is 5000 / 8000. At 2.0 the response would repeat that of 0 Hz, so the range
            // must be checked on the frequency itself.
            Biquad b = makeBiquad (type, frequency, 0.707, 3.0);
            std::mt19937 random (7);
            std::uniform_real_distribution<float> level (-1.0f, 1.0f);
            for (int n = 0; n < 2000; ++n)
            {
                const float x = level (random);
                ASSERT_EQ ((float) b.process (x), x) << "type " << type << " at " << frequency << ", sample " << n;
            }
        }
}
