/*
 * Checks a second-order filter whose coefficients are stated for 48 kHz and re-derived by
 * prepare() for other rates. The gain helpers evaluate the transfer function straight from the
 * coefficients, so the rate tests need no audio. The later tests call prepare() for a rate and
 * channel count, then process(), which filters the buffer in place.
 */
#include "dsp/SecondOrderIIRFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using DSP::SecondOrderIIRFilter;

namespace
{
    struct Coefficients { double b0, b1, b2, a1, a2; };

    // The two K-weighting stages at 48 kHz.
    const Coefficients stages[] = {
        { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 },
        { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 },
    };

    SecondOrderIIRFilter make (const Coefficients& c) { return { c.b0, c.b1, c.b2, c.a1, c.a2 }; }

    double magnitude (const SecondOrderIIRFilter& f, double frequency, double sampleRate)
    {
        // z1 is one sample of delay, hence the negative angle: 12 kHz at 48 kHz turns it by -90
        // degrees, so z1 is -i and z2 is -1.
        const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / sampleRate);
        const auto z2 = z1 * z1;
        return std::abs ((f.b0 + f.b1 * z1 + f.b2 * z2) / (1.0 + f.a1 * z1 + f.a2 * z2));
    }

    // At DC a delay changes nothing, so the terms just add up: the first stage gives 0.04182 /
    // 0.04182 = 1, the second 1 - 2 + 1 = 0.
    double dcGain (const SecondOrderIIRFilter& f) { return (f.b0 + f.b1 + f.b2) / (1.0 + f.a1 + f.a2); }
    // At Nyquist the sign alternates from sample to sample, which flips b1 and a1: the second
    // stage gives 4 / 3.98012, about 1.005.
    double nyquistGain (const SecondOrderIIRFilter& f) { return (f.b0 - f.b1 + f.b2) / (1.0 - f.a1 + f.a2); }
} // namespace

TEST (SecondOrderIIRFilter, At48kHzTheReferenceCoefficientsAreKeptExactly)
{
    for (const auto& c : stages)
    {
        auto filter = make (c);
        // The detour through 44.1 kHz forces a conversion first; converting back from that set
        // would leave rounding errors, which the exact comparisons catch.
        filter.prepare (44100.0, 2);
        filter.prepare (48000.0, 2);
        EXPECT_EQ (filter.b0, c.b0);
        EXPECT_EQ (filter.b1, c.b1);
        EXPECT_EQ (filter.b2, c.b2);
        EXPECT_EQ (filter.a1, c.a1);
        EXPECT_EQ (filter.a2, c.a2);
    }
}

TEST (SecondOrderIIRFilter, OtherRatesKeepTheDcAndNyquistGainsAndTheShape)
{
    for (const auto& c : stages)
    {
        auto reference = make (c);
        for (const double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
        {
            auto filter = make (c);
            filter.prepare (rate, 1);
            EXPECT_NEAR (dcGain (filter), filter.dcGain, 1e-9) << rate;
            EXPECT_NEAR (nyquistGain (filter), filter.nyquistGain, 1e-9) << rate;
            EXPECT_NEAR (filter.dcGain, dcGain (reference), 1e-12);
            EXPECT_NEAR (filter.nyquistGain, nyquistGain (reference), 1e-12);

            for (const double frequency : { 50.0, 1000.0, 4000.0, 10000.0 })
            {
                const double db = 20.0 * std::log10 (magnitude (filter, frequency, rate));
                const double referenceDb = 20.0 * std::log10 (magnitude (reference, frequency, 48000.0));
                EXPECT_NEAR (db, referenceDb, 0.05) << frequency << " Hz at " << rate;
            }
        }
    }
}

TEST (SecondOrderIIRFilter, RateOfZeroOrBelowKeepsThePreviousRate)
{
    auto filter = make (stages[0]);
    // Not 48 kHz, so that falling back to the reference coefficients would show as a changed b0
    // and a1.
    filter.prepare (44100.0, 2);
    const double b0 = filter.b0, a1 = filter.a1;

    for (const double rate : { 0.0, -48000.0 })
    {
        filter.prepare (rate, 2);
        EXPECT_EQ (filter.b0, b0);
        EXPECT_EQ (filter.a1, a1);
        EXPECT_EQ (filter.sampleRate, 44100.0);
    }
}

TEST (SecondOrderIIRFilter, TinyOutputsAreFlushedToExactZero)
{
    auto filter = make (stages[0]);
    filter.prepare (48000.0, 2);

    juce::AudioBuffer<float> buffer (2, 256);
    for (int n = 0; n < 256; ++n)
    {
        // Far above the denormal range, so only a threshold in the filter itself can turn these
        // outputs into exact zeros.
        buffer.setSample (0, n, 2e-9f * (float) std::sin (n * 0.3));
        buffer.setSample (1, n, 0.5f * (float) std::sin (n * 0.3));
    }
    filter.process (buffer);

    for (int n = 0; n < 256; ++n)
        ASSERT_EQ (buffer.getSample (0, n), 0.0f) << n;
    EXPECT_GT (buffer.getMagnitude (1, 0, 256), 0.1f);
}

TEST (SecondOrderIIRFilter, ChannelsBeyondThePreparedOnesAreUntouched)
{
    auto filter = make (stages[1]);
    filter.prepare (48000.0, 1);

    juce::AudioBuffer<float> buffer (3, 64);
    for (int c = 0; c < 3; ++c)
        for (int n = 0; n < 64; ++n)
            buffer.setSample (c, n, 0.25f);
    filter.process (buffer);

    // The second stage blocks DC, so a constant input decays and has left 0.25 by the last sample.
    EXPECT_NE (buffer.getSample (0, 63), 0.25f);
    for (int c = 1; c < 3; ++c)
        for (int n = 0; n < 64; ++n)
            ASSERT_EQ (buffer.getSample (c, n), 0.25f);
}

TEST (SecondOrderIIRFilter, StateCarriesFromBlockToBlock)
{
    auto whole = make (stages[0]), split = make (stages[0]);
    whole.prepare (44100.0, 1);
    split.prepare (44100.0, 1);

    juce::AudioBuffer<float> a (1, 300), b (1, 300);
    for (int n = 0; n < 300; ++n)
        a.setSample (0, n, (float) std::sin (n * 0.11));
    b.makeCopyOf (a);

    whole.process (a);
    // Both are views into b, 123 + 177 = 300 samples, so b ends up holding the joined result;
    // state lost at the seam would show from sample 123 on.
    juce::AudioBuffer<float> first (b.getArrayOfWritePointers(), 1, 0, 123), second (b.getArrayOfWritePointers(), 1, 123, 177);
    split.process (first);
    split.process (second);

    for (int n = 0; n < 300; ++n)
        ASSERT_EQ (a.getSample (0, n), b.getSample (0, n)) << n;
}
