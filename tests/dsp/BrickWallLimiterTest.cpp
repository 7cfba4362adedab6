/*
 * Checks the limiter's promises on stereo signals: output at or under the ceiling, a fixed
 * latency, bit-exact passing of quiet material, a smooth gain dip around a peak, and processing
 * without memory allocation. Each test calls prepare() first and then sends its signal through
 * run(), which overwrites it in place block by block. Output at index n therefore belongs to input
 * at n minus the latency, and the tests shift their indices to match. The synthetic signals depend
 * only on rate, length and seed, so runs can be compared sample for sample.
 */
#include "dsp/BrickWallLimiter.h"
#include "dsp/TruePeakDetector.h"
#include "engine/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using DSP::BrickWallLimiter;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

double toDb (double gain) { return 20.0 * std::log10 (gain); }

struct Stereo
{
    std::vector<float> left, right;
};

// Loud, bright and uneven: drums of noise bursts over a bass and a high tone, peaks far over 0 dBFS.
Stereo loudSignal (double rate, double seconds, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> noise (0.0, 1.0);
    Stereo s { std::vector<float> ((size_t) (rate * seconds)), std::vector<float> ((size_t) (rate * seconds)) };
    const int beat = (int) (rate * 0.25);
    for (size_t n = 0; n < s.left.size(); ++n)
    {
        const double t = (double) n / rate;
        // Each quarter-second beat starts with a noise burst that decays with a 30 ms time
        // constant, so it has fallen to about 0.0002 of its start by the next beat.
        const double hit = std::exp (-(double) ((int) n % beat) / (rate * 0.03));
        const double bass = 0.9 * std::sin (2.0 * pi * 55.0 * t);
        // The tone lies at 0.41 of the sample rate, close to Nyquist, where the peaks of the
        // waveform often fall between samples. That gives the true-peak mode something to catch
        // that sample values alone miss.
        const double high = 0.4 * std::sin (2.0 * pi * 0.41 * rate * t);
        s.left[n] = (float) (bass + high + 1.5 * hit * noise (random));
        // The high tone has the opposite sign here and the noise is drawn anew, so the two
        // channels peak at different moments.
        s.right[n] = (float) (bass - high + 1.5 * hit * noise (random));
    }
    return s;
}

// Works in place and keeps the limiter's state from block to block; the last block is shortened to
// what remains. The block length must be positive, or the loop would not advance.
void run (BrickWallLimiter& limiter, Stereo& s, int block)
{
    for (size_t offset = 0; offset < s.left.size(); offset += (size_t) block)
        limiter.process (s.left.data() + offset, s.right.data() + offset,
                         (int) std::min<size_t> ((size_t) block, s.left.size() - offset));
}
} // namespace

TEST (BrickWallLimiter, LoudSignalsStayUnderTheCeiling)
{
    const struct { double rate; float ceilingDb; bool truePeak; } cases[] = {
        { 44100.0, -0.3f, false }, { 48000.0, -1.0f, false }, { 96000.0, 0.0f, false },
        { 44100.0, -0.3f, true }, { 48000.0, -1.0f, true }, { 96000.0, -0.1f, true }, { 192000.0, -0.3f, true },
    };
    for (const auto& c : cases)
    {
        BrickWallLimiter limiter;
        limiter.prepare (c.rate, c.ceilingDb, c.truePeak);
        auto s = loudSignal (c.rate, 2.0, 7);
        run (limiter, s, 512);

        // Turns decibels into a linear gain: -1 dB gives about 0.891.
        const float ceiling = std::pow (10.0f, c.ceilingDb / 20.0f);
        float samplePeak = 0.0f;
        for (auto* channel : { &s.left, &s.right })
            for (float x : *channel)
                samplePeak = std::max (samplePeak, std::abs (x));
        // The upper bound has no tolerance: not one sample may pass the ceiling. The lower bound
        // allows 1 dB in true-peak mode, because the highest sample may sit below the peak between
        // samples that sets the gain.
        EXPECT_LE (samplePeak, ceiling) << c.rate << " " << c.truePeak;
        // A brick wall, not a compressor: the loudest peaks land on the ceiling.
        EXPECT_GT (toDb (samplePeak), c.ceilingDb - (c.truePeak ? 1.0 : 0.01)) << c.rate << " " << c.truePeak;

        if (c.truePeak)
        {
            const float* channels[] = { s.left.data(), s.right.data() };
            // Measures the limited output with a separate detector. The reading may exceed the
            // ceiling by 0.05 dB, and must come within 0.3 dB of it so that a limiter which simply
            // turns everything down fails.
            const double truePeakDb = toDb (DSP::TruePeakDetector().measure (channels, 2, 0, (int) s.left.size()));
            EXPECT_LE (truePeakDb, c.ceilingDb + 0.05) << c.rate;
            EXPECT_GT (truePeakDb, c.ceilingDb - 0.3) << c.rate;
        }
    }
}

TEST (BrickWallLimiter, SignalsUnderTheCeilingComeOutUntouchedAfterTheLatency)
{
    for (const bool truePeak : { false, true })
    {
        BrickWallLimiter limiter;
        limiter.prepare (48000.0, -1.0f, truePeak);
        const int latency = limiter.getLatencySamples();
        // At 48 kHz the two bounds are 48 and 240 samples, or 1 and 5 ms.
        EXPECT_GT (latency, 48000 / 1000) << "at least a millisecond of look-ahead";
        EXPECT_LT (latency, 48000 * 5 / 1000) << "no more than a few milliseconds";

        // Peaks of 0.5 and 0.3 stay well below the -1 dB ceiling of about 0.891, so no gain
        // reduction is due in either mode.
        Stereo s { std::vector<float> (20000), std::vector<float> (20000) };
        for (size_t n = 0; n < s.left.size(); ++n)
        {
            s.left[n] = (float) (0.5 * std::sin (2.0 * pi * 440.0 * (double) n / 48000.0));
            s.right[n] = (float) (0.3 * std::sin (2.0 * pi * 3000.0 * (double) n / 48000.0));
        }
        // A copy is needed because run() overwrites s. The block of 333 does not divide 20000, so
        // the run ends with a short block of 20 samples.
        const Stereo input = s;
        run (limiter, s, 333);

        for (size_t n = 0; n < s.left.size(); ++n)
        {
            // The first latency samples are the empty delay line. After that the comparison is
            // exact, so even a gain a hair away from 1 would fail.
            const float expectedLeft = n < (size_t) latency ? 0.0f : input.left[n - (size_t) latency];
            const float expectedRight = n < (size_t) latency ? 0.0f : input.right[n - (size_t) latency];
            ASSERT_EQ (s.left[n], expectedLeft) << n << " " << truePeak;
            ASSERT_EQ (s.right[n], expectedRight) << n << " " << truePeak;
        }
    }
}

TEST (BrickWallLimiter, AGainDipRampsDownBeforeThePeakIsHeldAndRecoversSmoothly)
{
    // A steady tone with one loud click: the tone is lowered from just before the click, without
    // a step, stays at that gain for the hold time (a level, as the master's one gain is) and
    // then glides back.
    const double rate = 48000.0;
    BrickWallLimiter limiter;
    limiter.prepare (rate, 0.0f, false);
    const int latency = limiter.getLatencySamples();
    const int hold = (int) (rate * BrickWallLimiter::holdMs * 0.001), release = (int) (rate * BrickWallLimiter::releaseMs * 0.001);
    // The length leaves room for the delayed click, the hold and two release times, so that the
    // last index read below still lies inside the signal.
    const int click = 10000, length = click + latency + hold + 2 * release + 1000;
    Stereo s { std::vector<float> ((size_t) length, 0.25f), std::vector<float> ((size_t) length, 0.25f) };
    // The click is on the left only, at twice the 0 dB ceiling, so the gain must fall to 0.5. The
    // dip is read from the right channel, which works only because both channels share one gain.
    s.left[click] = 2.0f;
    run (limiter, s, 512);

    // Gain seen on the steady right channel.
    std::vector<double> gain ((size_t) length);
    // Starts at the latency because earlier output is the silent delay line, which would read as a
    // gain of zero. The constant input of 0.25 makes the division give the gain directly.
    for (int n = latency; n < length; ++n)
        gain[(size_t) n] = s.right[(size_t) n] / 0.25;

    const int out = click + latency;
    EXPECT_FLOAT_EQ (s.left[(size_t) out], 1.0f);
    EXPECT_NEAR (gain[(size_t) out], 0.5, 1e-4);
    // This output index equals click - 1, the last sample before the click enters the limiter, so
    // nothing can have reacted yet.
    EXPECT_DOUBLE_EQ (gain[(size_t) (out - latency - 1)], 1.0) << "untouched before the look-ahead";
    double largestStep = 0.0;
    for (int n = latency + 1; n < length; ++n)
        largestStep = std::max (largestStep, std::abs (gain[(size_t) n] - gain[(size_t) (n - 1)]));
    // The drop of 0.5 has to be spread over nearly the whole look-ahead. With a latency of 100
    // samples, for example, no step could exceed 0.5 / 96, about 0.0052.
    EXPECT_LT (largestStep, 0.5 / (latency - 4)) << "the dip is a ramp, not a step";
    EXPECT_NEAR (gain[(size_t) (out + hold - latency)], 0.5, 1e-4) << "held";
    EXPECT_GT (gain[(size_t) (out + hold + release / 4)], 0.6) << "released after the hold";
    EXPECT_LT (gain[(size_t) (out + hold + release / 4)], 0.95) << "slowly";
    EXPECT_NEAR (gain[(size_t) (out + hold + 2 * release)], 1.0, 1e-3);
}

TEST (BrickWallLimiter, BlockSizesDoNotChangeTheOutput)
{
    for (const bool truePeak : { false, true })
    {
        std::vector<Stereo> results;
        // Each size gets a fresh limiter and the same seeded signal. The run with single samples
        // is stored first and serves as the reference for the others.
        for (const int block : { 1, 64, 512, 4096 })
        {
            BrickWallLimiter limiter;
            limiter.prepare (44100.0, -0.5f, truePeak);
            auto s = loudSignal (44100.0, 0.5, 11);
            run (limiter, s, block);
            results.push_back (std::move (s));
        }
        for (size_t r = 1; r < results.size(); ++r)
        {
            EXPECT_EQ (results[r].left, results[0].left) << r << " " << truePeak;
            EXPECT_EQ (results[r].right, results[0].right) << r << " " << truePeak;
        }
    }
}

TEST (BrickWallLimiter, ProcessAllocatesNothingAndCeilingMovesWithoutReset)
{
    BrickWallLimiter limiter;
    limiter.prepare (48000.0, -0.3f, true);
    auto s = loudSignal (48000.0, 0.5, 5);
    auto t = loudSignal (48000.0, 0.5, 6);

    // Both signals are built before counting starts, since their vectors allocate; only processing
    // and the ceiling change fall inside the counted stretch.
    allocationcounter::start();
    run (limiter, s, 512);
    limiter.setCeiling (-3.0f);
    run (limiter, t, 512);
    EXPECT_EQ (allocationcounter::stop(), 0);

    float peak = 0.0f;
    // The first latency samples are still the tail of s, which went in before the change, so they
    // are skipped. The remaining peak must lie between -3.5 and -3 dB, about 0.668 to 0.708.
    for (size_t n = (size_t) limiter.getLatencySamples(); n < t.left.size(); ++n)
        peak = std::max ({ peak, std::abs (t.left[n]), std::abs (t.right[n]) });
    EXPECT_LE (peak, std::pow (10.0f, -3.0f / 20.0f));
    EXPECT_GT (peak, std::pow (10.0f, -3.5f / 20.0f));
}
