/*
 * Checks a detector that returns, as a linear gain, the highest crest of the waveform between the
 * samples. Tones and band-limited squares have crests that can be calculated, so their readings
 * are held to 0.02 dB on both sides; clipped music and hard squares have none, so a reference
 * meter sets the bounds. The signals go through detect(), which measures one channel from end to
 * end, while the last test covers regions and several channels.
 */
#include "dsp/TruePeakDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include "support/ReferenceMeter.h"
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using DSP::TruePeakDetector;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

double toDb (double gain) { return 20.0 * std::log10 (gain); }

// A raised-cosine fade in and out: abrupt ends would themselves overshoot between samples.
double fade (int n, int length, double rate)
{
    // 20 ms, or 960 samples at 48 kHz: the gain is 0 at the first and last sample and 0.5 at n =
    // 480. The signal must be longer than two ramps to reach full level.
    const int ramp = (int) (rate * 0.02);
    const int fromEnd = length - 1 - n;
    if (n < ramp) return 0.5 - 0.5 * std::cos (pi * n / ramp);
    if (fromEnd < ramp) return 0.5 - 0.5 * std::cos (pi * fromEnd / ramp);
    return 1.0;
}

float detect (const std::vector<float>& samples)
{
    const float* channels[] = { samples.data() };
    return TruePeakDetector().measure (channels, 1, 0, (int) samples.size());
}

// libebur128's BS.1770 true-peak reading of one channel.
double referenceTruePeak (const std::vector<float>& samples, double rate)
{
    return referencemeter::truePeak (samples, rate);
}
} // namespace

TEST (TruePeakDetector, TonesWhoseCrestFallsBetweenTheGridPointsReadTheirAmplitude)
{
    // Frequencies locked to the rate, with the crest an eighth of a sample off every sample:
    // the worst place for a plain 4x reading, which misses such crests by up to 0.4 dB here.
    const double fractions[] = { 0.125, 0.25, 0.375, 0.4375, 0.45, 0.46 };
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const double fraction : fractions)
            for (const double amplitude : { 0.3, 1.0 })
            {
                // Solves 2 pi * fraction * n + phase = pi / 2 for n = 1/8, which lies midway
                // between the 4x grid points at 0 and 0.25.
                const double phase = pi / 2.0 - 2.0 * pi * fraction / 8.0;
                // The two fades take 40 ms of these 100 ms, so 60 ms remain at the full amplitude.
                std::vector<float> tone ((size_t) (rate * 0.1));
                for (size_t n = 0; n < tone.size(); ++n)
                    tone[n] = (float) (amplitude * fade ((int) n, (int) tone.size(), rate)
                                       * std::sin (2.0 * pi * fraction * (double) n + phase));

                const double readDb = toDb (detect (tone));
                EXPECT_NEAR (readDb, toDb (amplitude), 0.02) << fraction << " of " << rate;
            }
}

TEST (TruePeakDetector, BandLimitedSquareWavesReadTheCrestOfTheirWaveform)
{
    // A square wave built from its odd harmonics below 0.45 of the rate: its waveform, and so its
    // crest with the Gibbs overshoot, is known between the samples too.
    const struct { double rate, frequency; } cases[] = { { 44100.0, 997.0 }, { 48000.0, 3000.0 }, { 96000.0, 5100.0 }, { 192000.0, 9973.0 } };
    for (const auto& c : cases)
    {
        auto waveform = [&c] (double t)
        {
            double sum = 0.0;
            // The sum stops below the limit to keep the waveform band-limited: for 997 Hz at 44.1
            // kHz the limit is 19845 Hz, so the 19th harmonic (18943 Hz) is the last one in.
            for (int h = 1; h * c.frequency < 0.45 * c.rate; h += 2)
                sum += std::sin (2.0 * pi * h * c.frequency * t) / h;
            return 0.6 * 4.0 / pi * sum;
        };

        std::vector<float> square ((size_t) (c.rate * 0.05));
        for (size_t n = 0; n < square.size(); ++n)
            square[n] = (float) (fade ((int) n, (int) square.size(), c.rate) * waveform ((double) n / c.rate));

        double crest = 0.0;
        // Rounded up so that the search covers at least one full cycle: 44100 / 997 = 44.2 becomes
        // 45 samples, scanned at 256 points each. The search leaves out the fade, as the crest
        // belongs to the part at full level.
        const int period = (int) std::ceil (c.rate / c.frequency);
        for (int u = 0; u < period * 256; ++u)
            crest = std::max (crest, std::abs (waveform (u / (256.0 * c.rate))));

        EXPECT_NEAR (toDb (detect (square)), toDb (crest), 0.02) << c.frequency << " at " << c.rate;
        // Guards the test itself: without an overshoot of at least 5 percent over the nominal 0.6,
        // the comparison above would prove little.
        EXPECT_GT (crest, 0.6 * 1.05) << "the overshoot is what is measured";
    }
}

TEST (TruePeakDetector, NeverReadsBelowTheReferenceMeterOnClippedMusicAndHardSquares)
{
    // Nothing band-limits these: chords and noise clipped hard, and squares with sharp edges.
    std::mt19937 random (1313);
    // The generator lives outside the rate loop, so the rates get different stretches of one
    // repeatable noise sequence.
    std::normal_distribution<double> noise (0.0, 0.2);
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        std::vector<float> music ((size_t) (rate * 0.5)), square ((size_t) (rate * 0.1));
        for (size_t n = 0; n < music.size(); ++n)
        {
            const double t = (double) n / rate;
            const double x = 0.5 * std::sin (2.0 * pi * 110.0 * t) + 0.3 * std::sin (2.0 * pi * 1318.5 * t)
                             + 0.2 * std::sin (2.0 * pi * 7040.0 * t + 1.0) + noise (random);
            music[n] = (float) juce::jlimit (-0.7, 0.7, x);
        }
        for (size_t n = 0; n < square.size(); ++n)
            square[n] = (n / 37) % 2 == 0 ? 0.5f : -0.5f;

        for (const auto* signal : { &music, &square })
        {
            const double read = toDb (detect (*signal));
            const double reference = toDb (referenceTruePeak (*signal, rate));
            // findMaximum takes the sign into account; it serves as the sample peak because both
            // signals are limited to the same level above and below zero.
            const double samplePeak = toDb (juce::FloatVectorOperations::findMaximum (signal->data(), (int) signal->size()));
            EXPECT_GE (read, reference - 0.01) << rate;
            if (signal == &square)
                EXPECT_GT (read, samplePeak + 0.5) << rate << ": sharp edges overshoot between the samples";
            else
                EXPECT_GT (read, samplePeak) << rate;
            // The upper bound stops a detector that merely reads too high from passing. It is
            // looser than the lower one, as a reading above the reference is accepted here.
            EXPECT_LT (read, reference + 1.0) << rate;
        }
    }
}

TEST (TruePeakDetector, RegionsAndChannels)
{
    std::vector<float> left (1000, 0.0f), right (1000, 0.0f);
    left[100] = 0.9f;   // outside the region
    left[500] = 0.25f;
    right[600] = -0.5f; // the louder channel, negative

    const float* channels[] = { left.data(), right.data() };
    TruePeakDetector detector;
    // The last two arguments are the first index and the end index, not a length. A lone sample's
    // crest is the sample itself, so the expected values are the ones set above.
    EXPECT_NEAR (detector.measure (channels, 2, 300, 1000), 0.5f, 1e-4f);
    EXPECT_NEAR (detector.measure (channels, 1, 300, 1000), 0.25f, 1e-4f);
    EXPECT_NEAR (detector.measure (channels, 2, 0, 1000), 0.9f, 1e-4f);
    EXPECT_EQ (detector.measure (channels, 2, 400, 400), 0.0f);
    // Starts 100 samples after the last impulse, so an exact zero shows that nothing from before
    // the region leaks into the reading.
    EXPECT_EQ (detector.measure (channels, 2, 700, 1000), 0.0f);
}
