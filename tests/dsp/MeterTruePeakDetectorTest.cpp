#include "dsp/MeterTruePeakDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include "support/ReferenceMeter.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using DSP::MeterTruePeakDetector;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

double toDb (double gain) { return 20.0 * std::log10 (gain); }

double libebur128TruePeak (const std::vector<float>& samples, double rate)
{
    return referencemeter::truePeak (samples, rate);
}

enum class Signal { toneNearNyquist, toneAtQuarterRate, hardSquare, clippedMusic, sweep };

// Signals whose crests fall between the samples; fixed seeds.
std::vector<float> make (Signal kind, double rate)
{
    std::mt19937 random (77);
    std::normal_distribution<double> noise (0.0, 0.2);
    std::vector<float> x ((size_t) (rate * 0.25));
    double phase = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double t = (double) n / rate;
        double v = 0.0;
        switch (kind)
        {
            // The crest an eighth of a sample off every sample: what a short interpolator misses most.
            case Signal::toneNearNyquist: v = 0.8 * std::sin (2.0 * pi * 0.45 * (double) n + pi / 2.0 - 2.0 * pi * 0.45 / 8.0); break;
            case Signal::toneAtQuarterRate: v = 0.8 * std::sin (pi / 2.0 * (double) n + pi / 4.0); break;
            case Signal::hardSquare: v = (n / 37) % 2 == 0 ? 0.5 : -0.5; break;
            case Signal::clippedMusic:
                v = juce::jlimit (-0.7, 0.7, 0.5 * std::sin (2.0 * pi * 110.0 * t) + 0.3 * std::sin (2.0 * pi * 1318.5 * t)
                                               + 0.2 * std::sin (2.0 * pi * 7040.0 * t + 1.0) + noise (random));
                break;
            case Signal::sweep:
                phase += 2.0 * pi * 20.0 * std::pow (0.49 * rate / 20.0, t / 0.25) / rate;
                v = 0.7 * std::sin (phase);
                break;
        }
        // Tones fade in and out: abrupt ends would overshoot between the samples themselves.
        const bool tone = kind == Signal::toneNearNyquist || kind == Signal::toneAtQuarterRate || kind == Signal::sweep;
        const double ramp = std::min (1.0, std::min ((double) n, (double) (x.size() - 1 - n)) / (0.02 * rate));
        x[n] = (float) (tone ? v * (0.5 - 0.5 * std::cos (pi * ramp)) : v);
    }
    return x;
}

float read (const std::vector<float>& x, double rate)
{
    const float* channels[] = { x.data() };
    return MeterTruePeakDetector (rate).measure (channels, 1, 0, (int) x.size());
}
} // namespace

// A master scaled by this reading lands where BS.1770 meters read it; libebur128 is one.
TEST (MeterTruePeakDetector, ReadsAsTheReferenceMeterAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (const auto kind : { Signal::toneNearNyquist, Signal::toneAtQuarterRate, Signal::hardSquare, Signal::clippedMusic, Signal::sweep })
        {
            const auto x = make (kind, rate);
            EXPECT_NEAR (toDb (read (x, rate)), toDb (libebur128TruePeak (x, rate)), 0.005) << rate << " signal " << (int) kind;
        }
}

TEST (MeterTruePeakDetector, NeverBelowTheSamplesAndOversampledByRate)
{
    const struct { double rate; int factor; } rates[] = { { 44100.0, 4 }, { 95999.0, 4 }, { 96000.0, 2 }, { 176400.0, 2 }, { 192000.0, 1 }, { 384000.0, 1 } };
    for (const auto& r : rates)
    {
        EXPECT_EQ (MeterTruePeakDetector::oversamplingFor (r.rate), r.factor) << r.rate;
        // The quarter-rate tone's samples sit 3 dB under its crest.
        const auto x = make (Signal::toneAtQuarterRate, r.rate);
        const float samplePeak = juce::FloatVectorOperations::findMaximum (x.data(), (int) x.size());
        const float reading = read (x, r.rate);
        EXPECT_GE (reading, samplePeak) << r.rate;
        if (r.factor == 1)
            EXPECT_EQ (reading, samplePeak) << r.rate;
        else
            EXPECT_NEAR (toDb (reading), toDb (0.8), 0.1) << r.rate << ": the crest is half a sample off, on the grid";
    }
}

TEST (MeterTruePeakDetector, RegionsAndChannels)
{
    std::vector<float> left (1000, 0.0f), right (1000, 0.0f);
    left[100] = 0.9f;   // outside the region
    left[500] = 0.25f;
    right[600] = -0.5f; // the louder channel, negative

    const float* channels[] = { left.data(), right.data() };
    const MeterTruePeakDetector detector (44100.0);
    EXPECT_NEAR (detector.measure (channels, 2, 300, 1000), 0.5f, 1e-4f);
    EXPECT_NEAR (detector.measure (channels, 1, 300, 1000), 0.25f, 1e-4f);
    EXPECT_NEAR (detector.measure (channels, 2, 0, 1000), 0.9f, 1e-4f);
    EXPECT_EQ (detector.measure (channels, 2, 400, 400), 0.0f);
    EXPECT_EQ (detector.measure (channels, 2, 700, 1000), 0.0f);
}

// A region read in pieces of any length gives exactly the whole region's reading, at each
// oversampling factor.
TEST (MeterTruePeakDetector, PiecesReadAsTheWholeRegion)
{
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-0.8f, 0.8f);
        std::vector<float> region (20000);
        for (size_t i = 0; i < region.size(); ++i)
            region[i] = (float) std::sin (2.0 * pi * 0.45 * (double) i) * 0.5f + noise (random) * 0.4f;
        const MeterTruePeakDetector detector (rate);
        const float* channel = region.data();
        const float whole = detector.measure (&channel, 1, 0, (int) region.size());
        for (const int piece : { 1, 7, 1000, 20000 })
        {
            MeterTruePeakDetector::Stream stream (detector);
            for (int start = 0; start < (int) region.size(); start += piece)
                stream.add (region.data() + start, std::min (piece, (int) region.size() - start));
            EXPECT_EQ (stream.peak(), whole) << rate << " Hz, pieces of " << piece;
        }
    }
}

// Stretches that cannot raise the peak are passed over: a later crest that lies between
// samples lower than an earlier crest is still found, whole or in pieces.
TEST (MeterTruePeakDetector, ACrestBetweenLowerSamplesAfterALouderSampleIsFound)
{
    const double rate = 44100.0;
    const auto tone = make (Signal::toneAtQuarterRate, rate); // samples at 0.57, its crests at 0.8
    std::vector<float> x ((size_t) rate / 2, 0.0f);
    const float samplesOfTone = *std::max_element (tone.begin(), tone.end());
    x[1000] = 0.7f; // a single sample above the tone's samples, below its crests
    for (size_t n = 0; n < tone.size(); ++n)
        x[5000 + n] = tone[n];
    ASSERT_LT (samplesOfTone, x[1000]);

    const float whole = read (x, rate);
    EXPECT_NEAR (toDb (whole), toDb (libebur128TruePeak (x, rate)), 0.005);
    EXPECT_GT (whole, x[1000] * 1.02f);
    const MeterTruePeakDetector detector (rate);
    MeterTruePeakDetector::Stream pieces (detector);
    for (size_t at = 0; at < x.size(); at += 777)
        pieces.add (x.data() + at, (int) std::min<size_t> (777, x.size() - at));
    EXPECT_EQ (pieces.peak(), whole);
}
