/*
 * Designs the equaliser's three kernels, applies a match curve to a copy and compares the two. The
 * first test sums the kernels into one frequency response and checks the change in level and
 * phase; the second compares the coefficients themselves.
 */
#include "processor/ChainSettings.h"
#include "processor/GroupFilterDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
// The response of the three kernels together (the equaliser as a whole) at a frequency.
std::complex<double> responseAt (const std::array<std::vector<float>, 3>& kernels, double hz, double rate)
{
    // Evaluates the Fourier sum directly at one frequency. The loop runs over the first kernel's
    // length, so the other two must be at least as long.
    std::complex<double> sum;
    for (size_t d = 0; d < kernels[0].size(); ++d)
        sum += (double) (kernels[0][d] + kernels[1][d] + kernels[2][d]) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * (double) d / rate);
    return sum;
}

DSP::MatchCurve tilt (double dbPerOctave, float amount)
{
    DSP::MatchCurve c;
    c.amount = amount;
    // Three bands make an octave and band 17 stays at 0 dB: with 2 dB per octave, band 20 gets +2
    // dB and band 14 gets -2 dB.
    for (int k = 0; k < DSP::MatchCurve::numBands; ++k)
        c.bandDb[(size_t) k] = (float) (dbPerOctave * (k - 17) / 3.0);
    return c;
}

DSP::MatchCurve bump (int band, float db, float amount)
{
    DSP::MatchCurve c;
    c.amount = amount;
    c.bandDb[(size_t) band] = db;
    // Both neighbours are written, so band can be neither the first nor the last.
    c.bandDb[(size_t) band - 1] = c.bandDb[(size_t) band + 1] = db / 2;
    return c;
}
}

// The correction adds to the knobs' response, decibel for decibel, and leaves its phase (the
// filters' delay) as it was, where the filter length resolves it.
TEST (GroupFilterDesign, MatchCurveAddsToTheEqualiser)
{
    struct Case
    {
        const char* name;
        int taps;
        double rate;
        DSP::MatchCurve curve;
        // The lowest frequency checked. 512 taps at 44.1 kHz resolve only about 86 Hz, too coarse
        // to follow third-octave bands in the bass.
        double fromHz;
    };
    const Case cases[] = {
        { "tilt up, 512 taps", 512, 44100.0, tilt (2.0, 1.0f), 400.0 },
        { "tilt down, 2048 taps at 96 kHz", 2048, 96000.0, tilt (-1.5, 1.0f), 250.0 },
        { "half a bump at 2 kHz", 512, 48000.0, bump (20, 8.0f, 0.5f), 400.0 },
    };
    ControlValues controls {};
    for (const auto& spec : controlSpecs())
        controls[(size_t) spec.slot] = spec.defaultValue;
    controls[brightnessSlot] = 0.8f;
    controls[lowGainSlot] = 0.3f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = mapControls (controls, offlineTuning);
        // Splits and gains run in parallel, one gain per split, so the gains are cut to the number
        // of splits in use.
        std::vector<double> splits { s.firstSplitHz };
        splits.insert (splits.end(), offlineTuning.splitsAboveFirst.begin(),
                       offlineTuning.splitsAboveFirst.begin() + offlineTuning.numSplitsAboveFirst);
        const std::vector<float> gains (s.bandGains.begin(), s.bandGains.begin() + (long) splits.size());
        const auto plain = designGroupFilters (c.taps, c.rate, splits, gains);
        auto corrected = plain;
        applyMatchCurve (corrected, c.curve, c.rate);
        for (double hz = c.fromHz; hz < 12000.0; hz *= std::pow (2.0, 1.0 / 3.0))
        {
            const auto before = responseAt (plain, hz, c.rate), after = responseAt (corrected, hz, c.rate);
            const double addedDb = 20.0 * std::log10 (std::abs (after) / std::abs (before));
            EXPECT_NEAR (addedDb, c.curve.gainDbAt (hz), 0.5) << hz << " Hz";
            // The angle of the ratio is the phase difference itself, so the filters' long delay
            // cancels and cannot wrap it.
            EXPECT_NEAR (std::arg (after / before), 0.0, 0.02) << hz << " Hz";
        }
    }
}

// At amount 0, or with a flat curve, the kernels keep their bits.
TEST (GroupFilterDesign, InactiveMatchCurveChangesNothing)
{
    const std::vector<double> splits { 0.0, 100.0, 1000.0, 8000.0 };
    const auto plain = designGroupFilters (512, 44100.0, splits, { 1.2f, 0.8f, 1.0f, 1.1f });
    for (const auto& curve : { tilt (3.0, 0.0f), tilt (0.0, 1.0f) })
    {
        auto kernels = plain;
        applyMatchCurve (kernels, curve, 44100.0);
        EXPECT_EQ (kernels, plain);
    }
    // The same tilt at a small amount must change the kernels, which shows that the equality above
    // comes from the inactive curves.
    auto kernels = plain;
    applyMatchCurve (kernels, tilt (3.0, 0.1f), 44100.0);
    EXPECT_NE (kernels, plain);
}
