/*
 * Checks a streaming meter: prepare() sets the rate and channel count, process() takes blocks of
 * any length, and the highest crest so far is held for each prepared channel until reset().
 * getTruePeak() gives one channel as a linear gain, getMaxTruePeakDb() the loudest in decibels.
 * The interpolation delays its input, so the last samples of a signal count in full only once more
 * input has followed; several tests allow for that.
 */
#include "dsp/TruePeakMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using DSP::TruePeakMeter;

namespace
{
    // A sine faded in over 20 ms: an abrupt start would itself overshoot between samples.
    juce::AudioBuffer<float> sine (int channels, double rate, double frequency, double amplitude, double phase, double seconds = 0.5)
    {
        const double pi = juce::MathConstants<double>::pi;
        const int fade = (int) (rate * 0.02);
        juce::AudioBuffer<float> buffer (channels, (int) (rate * seconds));
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
            {
                // No fade out is needed: the meter is fed nothing after the sine, so it never sees
                // an edge at the end.
                const double ramp = n < fade ? 0.5 - 0.5 * std::cos (pi * n / fade) : 1.0;
                buffer.setSample (c, n, (float) (ramp * amplitude * std::sin (2.0 * pi * frequency * n / rate + phase)));
            }
        return buffer;
    }

    double toDb (double gain) { return 20.0 * std::log10 (gain); }
} // namespace

TEST (TruePeakMeter, FindsThePeakBetweenTheSamplesOfAQuarterRateSine)
{
    // 12 kHz at 48 kHz with a 45 degree phase: every sample sits at 0.707 of the crest.
    TruePeakMeter meter;
    meter.prepare (48000.0, 2);
    const auto signal = sine (2, 48000.0, 12000.0, 1.0, juce::MathConstants<double>::pi / 4.0);
    meter.process (signal);

    // Confirms that the samples alone read 3 dB low, so the 0 dB expected below can only come from
    // interpolation.
    EXPECT_NEAR (toDb (signal.getMagnitude (0, 0, signal.getNumSamples())), -3.01, 0.01);
    EXPECT_NEAR (meter.getMaxTruePeakDb(), 0.0, 0.05);
    EXPECT_NEAR (toDb (meter.getTruePeak (0)), 0.0, 0.05);
    EXPECT_NEAR (toDb (meter.getTruePeak (1)), 0.0, 0.05);
}

TEST (TruePeakMeter, SinesReadTheirCrestWithinTheOversamplingTolerance)
{
    // With 4x oversampling a sine below 0.27 of the rate is read at most 0.2 dB under its crest.
    std::mt19937 random (99);
    std::uniform_real_distribution<double> phase (0.0, 2.0 * juce::MathConstants<double>::pi);
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const double fraction : { 0.01, 0.1, 0.17, 0.21, 0.25, 0.27 })
            for (const double amplitude : { 0.5, 1.0, 1.4 })
            {
                TruePeakMeter meter;
                meter.prepare (rate, 1);
                // The amplitude of 1.4 is above full scale and must read about +2.9 dB, so a meter
                // that clips at 1.0 fails.
                meter.process (sine (1, rate, fraction * rate, amplitude, phase (random)));
                const double readDb = toDb (meter.getTruePeak (0));
                EXPECT_LE (readDb, toDb (amplitude) + 0.05) << fraction << " of " << rate;
                // On a 4x grid a crest is at most an eighth of a sample away from a point. At 0.27
                // of the rate that is cos (2 pi * 0.27 / 8) = 0.978, or -0.197 dB, which just fits
                // the 0.2.
                EXPECT_GE (readDb, toDb (amplitude) - 0.2) << fraction << " of " << rate;
            }
}

TEST (TruePeakMeter, SlowSignalsReadTheirSamplePeak)
{
    TruePeakMeter meter;
    meter.prepare (48000.0, 2);

    juce::AudioBuffer<float> signal (2, 24000);
    for (int n = 0; n < signal.getNumSamples(); ++n)
    {
        // Rises smoothly from 0 to 0.8 over 960 samples, passing 0.4 at n = 480, and then holds,
        // so there is no corner to overshoot.
        signal.setSample (0, n, n < 960 ? 0.4f - 0.4f * (float) std::cos (juce::MathConstants<double>::pi * n / 960) : 0.8f);
        signal.setSample (1, n, 0.6f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 50.0 * n / 48000.0));
    }
    meter.process (signal);

    EXPECT_NEAR (meter.getTruePeak (0), 0.8f, 1e-5f);
    // The newest samples may still be inside the interpolator, so the strict bound leaves out the
    // last tapsPerPhase of them.
    EXPECT_GE (meter.getTruePeak (1), signal.getMagnitude (1, 0, signal.getNumSamples() - TruePeakMeter::tapsPerPhase));
    EXPECT_NEAR (meter.getTruePeak (1), signal.getMagnitude (1, 0, signal.getNumSamples()), 1e-4f);
    EXPECT_NEAR (meter.getMaxTruePeakDb(), toDb (0.8), 1e-3);
}

TEST (TruePeakMeter, NeverReadsBelowTheSamplePeak)
{
    // One of the phases is the input itself, delayed.
    std::mt19937 random (17);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    juce::AudioBuffer<float> noise (1, 10000);
    for (int n = 0; n < noise.getNumSamples(); ++n)
        noise.setSample (0, n, level (random));
    // Silence that pushes the end of the noise through the delay; without it a peak among the last
    // samples could be missed. It has to be cleared, as a new AudioBuffer holds undefined values.
    juce::AudioBuffer<float> tail (1, TruePeakMeter::tapsPerPhase);
    tail.clear();

    TruePeakMeter meter;
    meter.prepare (44100.0, 1);
    meter.process (noise);
    meter.process (tail);
    EXPECT_GE (meter.getTruePeak (0), noise.getMagnitude (0, 0, noise.getNumSamples()));
}

TEST (TruePeakMeter, ReadingDoesNotDependOnTheBlockLengths)
{
    const auto signal = sine (2, 48000.0, 9000.0, 0.9, 0.3, 0.25);
    TruePeakMeter whole, pieces;
    whole.prepare (48000.0, 2);
    pieces.prepare (48000.0, 2);
    whole.process (signal);

    std::mt19937 random (8);
    std::uniform_int_distribution<int> length (1, 700);
    // A buffer that refers to existing samples takes writable pointers, hence the cast. The pieces
    // are views into the signal, not copies, and are only read.
    auto* const* channels = const_cast<juce::AudioBuffer<float>&> (signal).getArrayOfWritePointers();
    for (int start = 0; start < signal.getNumSamples();)
    {
        // Cutting the last piece to what is left makes start land exactly on the end of the
        // signal.
        const int n = std::min (length (random), signal.getNumSamples() - start);
        pieces.process (juce::AudioBuffer<float> (channels, 2, start, n));
        start += n;
    }

    // Exact equality holds only if the interpolator's history carries over from one block to the
    // next, even for blocks of a single sample.
    EXPECT_EQ (pieces.getTruePeak (0), whole.getTruePeak (0));
    EXPECT_EQ (pieces.getTruePeak (1), whole.getTruePeak (1));
}

TEST (TruePeakMeter, ChannelsAreMeasuredApartAndResetClearsThem)
{
    TruePeakMeter meter;
    meter.prepare (48000.0, 2);

    juce::AudioBuffer<float> signal (3, 4800);
    signal.clear();
    for (int n = 0; n < 4800; ++n)
    {
        signal.setSample (0, n, 0.25f * (float) std::sin (n * 0.01));
        signal.setSample (2, n, 0.9f);
    }
    meter.process (signal);

    EXPECT_NEAR (meter.getTruePeak (0), 0.25f, 1e-3f);
    EXPECT_EQ (meter.getTruePeak (1), 0.0f);
    // Channel 2 is the loudest but lies beyond the two prepared ones, so it reads 0 and must not
    // raise the overall maximum below either.
    EXPECT_EQ (meter.getTruePeak (2), 0.0f);
    EXPECT_NEAR (meter.getMaxTruePeakDb(), toDb (0.25), 0.01);

    meter.reset();
    EXPECT_EQ (meter.getTruePeak (0), 0.0f);
    // Silence reads as a finite floor, where the logarithm of 0 would give minus infinity.
    EXPECT_EQ (meter.getMaxTruePeakDb(), -300.0f);
}

TEST (TruePeakMeter, RateOfZeroOrBelowKeepsThePreviousRate)
{
    TruePeakMeter meter;
    meter.prepare (44100.0, 2);
    // Only the rate is refused: the channel count passed in the same call still takes effect.
    meter.prepare (0.0, 1);
    EXPECT_EQ (meter.sampleRate, 44100.0);
    EXPECT_EQ (meter.numChannels, 1);
}
