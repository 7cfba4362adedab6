#include "dsp/BandLimitedResampler.h"
#include "engine/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

using DSP::BandLimitedResampler;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

juce::AudioBuffer<float> tone (int channels, int length, double rate, double frequency, double amplitude)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, (float) (amplitude * std::sin (2.0 * pi * frequency * i / rate + 0.3 * c)));
    return b;
}

// Least-squares fit of one sinusoid at a known frequency over [start, end): its amplitude and
// the RMS of everything else (images, aliases, noise), both linear.
struct Fit
{
    double amplitude = 0.0, residualRms = 0.0;
};

Fit fitTone (const float* x, int start, int end, double frequency, double rate)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (int i = start; i < end; ++i)
    {
        const double w = 2.0 * pi * frequency * i / rate;
        const double s = std::sin (w), c = std::cos (w);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double residual = 0.0;
    for (int i = start; i < end; ++i)
    {
        const double w = 2.0 * pi * frequency * i / rate;
        const double e = x[i] - a * std::sin (w) - b * std::cos (w);
        residual += e * e;
    }
    return { std::hypot (a, b), std::sqrt (residual / (end - start)) };
}

double toDb (double gain) { return 20.0 * std::log10 (gain); }

// A short tone burst under a Hann envelope: band-limited well inside 20 kHz, so its ideal
// conversion is the same curve read at the new rate's instants.
double burst (double t, double centre)
{
    const double width = 0.002, x = t - centre;
    if (std::abs (x) >= width / 2)
        return 0.0;
    return 0.5 * (1.0 + std::cos (2.0 * pi * x / width)) * std::sin (2.0 * pi * 5000.0 * x);
}

struct RatePair
{
    double in, out;
};
const RatePair ratePairs[] = { { 44100, 48000 }, { 48000, 44100 }, { 44100, 96000 }, { 96000, 44100 },
                               { 48000, 96000 }, { 88200, 48000 }, { 44100, 192000 } };

// Pulls from a buffer in blocks of varying size.
struct BufferInput : BandLimitedResampler::Input
{
    BufferInput (const juce::AudioBuffer<float>& b, unsigned seed) : buffer (b), random (seed) {}
    int read (float* const* channels, int maxFrames) noexcept override
    {
        const int n = std::min ({ maxFrames, buffer.getNumSamples() - at, 1 + (int) (random() % (unsigned) maxFrames) });
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            std::copy (buffer.getReadPointer (c) + at, buffer.getReadPointer (c) + at + n, channels[c]);
        at += n;
        return n;
    }
    const juce::AudioBuffer<float>& buffer;
    std::mt19937 random;
    int at = 0;
};
} // namespace

// Tones converted whole: their level within 0.1 dB and everything that is not the tone (every
// image and alias together) at least 100 dB under it, both directions, up to 20 kHz.
TEST (BandLimitedResampler, TonesKeepTheirLevelAndLeaveNoImages)
{
    struct Case
    {
        double in, out, frequency;
    };
    const Case cases[] = { { 44100, 48000, 15000 }, { 48000, 44100, 20000 }, { 44100, 48000, 20000 },
                           { 44100, 96000, 15000 }, { 96000, 44100, 20000 }, { 44100, 96000, 20000 },
                           { 96000, 44100, 1000 },  { 48000, 96000, 19000 }, { 88200, 48000, 20000 },
                           { 48000, 44100, 100 },   { 44100, 48000, 5000 },  { 44100, 192000, 20000 } };
    const double amplitude = 0.1; // -20 dBFS
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.in) + " -> " + juce::String (k.out) + " Hz, tone " + juce::String (k.frequency));
        const int length = (int) k.in / 2;
        const auto out = BandLimitedResampler::convert (tone (1, length, k.in, k.frequency, amplitude), k.in, k.out);
        ASSERT_EQ (out.getNumSamples(), (int) std::llround (length * k.out / k.in));
        // The ends ring, as any band-limited tone switched on and off does.
        const int edge = (int) (0.02 * k.out);
        const auto fit = fitTone (out.getReadPointer (0), edge, out.getNumSamples() - edge, k.frequency, k.out);
        EXPECT_NEAR (toDb (fit.amplitude / amplitude), 0.0, 0.1);
        EXPECT_LT (toDb (fit.residualRms * std::sqrt (2.0) / fit.amplitude), -100.0);
    }
}

// A burst near the start, one in the middle and one just before the end come out where the
// same curve lies at the new rate, and the output is round(n * out / in) frames long.
TEST (BandLimitedResampler, OutputLinesUpWithTheInputAndKeepsItsEnd)
{
    for (const auto& pair : ratePairs)
        for (const int length : { 4411, 22050, 30001, 60000 }) // 60000 at 96 -> 44.1 kHz: a tie to round
        {
            SCOPED_TRACE (juce::String (pair.in) + " -> " + juce::String (pair.out) + ", " + juce::String (length) + " frames");
            const double seconds = length / pair.in;
            const double centres[] = { 0.0015, seconds / 2.0, seconds - 0.0015 };
            auto signal = [&] (double t) { return burst (t, centres[0]) + burst (t, centres[1]) + burst (t, centres[2]); };

            juce::AudioBuffer<float> in (1, length);
            for (int i = 0; i < length; ++i)
                in.setSample (0, i, (float) (0.5 * signal (i / pair.in)));
            const auto out = BandLimitedResampler::convert (in, pair.in, pair.out);
            ASSERT_EQ (out.getNumSamples(), (int) std::llround (length * pair.out / pair.in));

            double error = 0.0, energy = 0.0;
            for (int j = 0; j < out.getNumSamples(); ++j)
            {
                const double ideal = 0.5 * signal (j / pair.out);
                error += (out.getSample (0, j) - ideal) * (out.getSample (0, j) - ideal);
                energy += ideal * ideal;
            }
            // A shift of a hundredth of a sample would show at about -40 dB.
            EXPECT_LT (10.0 * std::log10 (error / energy), -70.0);
        }
}

// The streaming forms give what the whole-buffer conversion gives, in any block sizes: push
// with flush, and pull from an input that hands over uneven pieces.
TEST (BandLimitedResampler, PushAndPullMatchTheWholeConversion)
{
    for (const auto& pair : ratePairs)
    {
        SCOPED_TRACE (juce::String (pair.in) + " -> " + juce::String (pair.out));
        const int length = 20000;
        auto in = tone (2, length, pair.in, 3000.0, 0.3);
        in.setSample (0, 5000, 0.9f);
        const auto whole = BandLimitedResampler::convert (in, pair.in, pair.out);
        const int expected = whole.getNumSamples();

        std::mt19937 random (7);
        BandLimitedResampler pushed (pair.in, pair.out, 2, 600);
        juce::AudioBuffer<float> out (2, expected + 4000);
        out.clear();
        int written = 0;
        for (int at = 0; at < length;)
        {
            const int n = std::min (length - at, 1 + (int) (random() % 600));
            const float* from[] = { in.getReadPointer (0) + at, in.getReadPointer (1) + at };
            float* to[] = { out.getWritePointer (0) + written, out.getWritePointer (1) + written };
            written += pushed.push (from, n, to, 1 + (int) (random() % 3000));
            at += n;
        }
        for (int got = 1; got > 0;)
        {
            float* to[] = { out.getWritePointer (0) + written, out.getWritePointer (1) + written };
            got = pushed.flush (to, 1 + (int) (random() % 700));
            written += got;
        }
        EXPECT_EQ (written, expected);

        BandLimitedResampler pulled (pair.in, pair.out, 2, 512);
        BufferInput input (in, 3);
        juce::AudioBuffer<float> pulledOut (2, expected + 700);
        for (int at = 0; at < pulledOut.getNumSamples();)
        {
            const int n = std::min (pulledOut.getNumSamples() - at, 1 + (int) (random() % 512));
            float* to[] = { pulledOut.getWritePointer (0) + at, pulledOut.getWritePointer (1) + at };
            pulled.pull (to, n, input);
            at += n;
        }

        for (int c = 0; c < 2; ++c)
        {
            for (int j = 0; j < expected; ++j)
            {
                ASSERT_NEAR (out.getSample (c, j), whole.getSample (c, j), 1.0e-6f) << "push " << c << " " << j;
                ASSERT_NEAR (pulledOut.getSample (c, j), whole.getSample (c, j), 1.0e-6f) << "pull " << c << " " << j;
            }
            // After the input's end, pull gives silence.
            EXPECT_EQ (pulledOut.getMagnitude (c, expected, 700), 0.0f);
        }
    }
}

// After restart() nothing of the old stream comes out and the new one starts at output frame 0
// as in a fresh converter; restart, push and pull allocate nothing.
TEST (BandLimitedResampler, RestartStartsAFreshStreamWithoutAllocating)
{
    for (const auto& pair : ratePairs)
    {
        SCOPED_TRACE (juce::String (pair.in) + " -> " + juce::String (pair.out));
        const auto old = tone (2, 40000, pair.in, 7000.0, 0.8);
        const auto fresh = tone (2, 9000, pair.in, 440.0, 0.5);
        const int outLength = 4000;

        BandLimitedResampler reference (pair.in, pair.out, 2, 512);
        BufferInput referenceInput (fresh, 1);
        juce::AudioBuffer<float> expected (2, outLength);
        for (int at = 0; at < outLength; at += 500)
        {
            float* to[] = { expected.getWritePointer (0) + at, expected.getWritePointer (1) + at };
            reference.pull (to, 500, referenceInput);
        }

        BandLimitedResampler converter (pair.in, pair.out, 2, 512);
        BufferInput oldInput (old, 2), freshInput (fresh, 5);
        juce::AudioBuffer<float> out (2, outLength);
        std::mt19937 random (11);

        // The counter sees an allocation on this thread at all.
        allocationcounter::start();
        void* volatile probe = std::malloc (16);
        std::free (probe);
        ASSERT_GT (allocationcounter::stop(), 0);

        allocationcounter::start();
        for (int block = 0; block < 40; ++block)
        {
            const int n = 1 + (int) (random() % 512);
            float* to[] = { out.getWritePointer (0), out.getWritePointer (1) };
            converter.pull (to, n, oldInput);
        }
        converter.restart();
        for (int at = 0; at < outLength;)
        {
            const int n = std::min (outLength - at, 1 + (int) (random() % 512));
            float* to[] = { out.getWritePointer (0) + at, out.getWritePointer (1) + at };
            converter.pull (to, n, freshInput);
            at += n;
        }
        EXPECT_EQ (allocationcounter::stop(), 0);

        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < outLength; ++j)
                ASSERT_NEAR (out.getSample (c, j), expected.getSample (c, j), 1.0e-5f) << c << " " << j;
    }
}

// Long runs of uneven blocks never make libsoxr grow its queues on the calling thread.
TEST (BandLimitedResampler, LongStreamsNeverAllocate)
{
    for (const auto& pair : ratePairs)
    {
        SCOPED_TRACE (juce::String (pair.in) + " -> " + juce::String (pair.out));
        BandLimitedResampler converter (pair.in, pair.out, 2, 512);
        const auto in = tone (2, 512, pair.in, 1000.0, 0.5);
        juce::AudioBuffer<float> out (2, 4096);
        std::mt19937 random (5);
        allocationcounter::start();
        for (int block = 0; block < 5000; ++block)
        {
            const int n = 1 + (int) (random() % 512);
            const float* from[] = { in.getReadPointer (0), in.getReadPointer (1) };
            float* to[] = { out.getWritePointer (0), out.getWritePointer (1) };
            converter.push (from, n, to, 4096);
        }
        EXPECT_EQ (allocationcounter::stop(), 0);
    }
}

// A restart primed with the signal before the new start plays on as if it had converted the
// whole signal: the output from there equals the continuous conversion's, frame for frame.
TEST (BandLimitedResampler, PrimedRestartContinuesAsTheWholeConversion)
{
    for (const auto& pair : ratePairs)
    {
        SCOPED_TRACE (juce::String (pair.in) + " -> " + juce::String (pair.out));
        const auto signal = tone (2, 60000, pair.in, 2500.0, 0.5);
        const auto whole = BandLimitedResampler::convert (signal, pair.in, pair.out);

        BandLimitedResampler converter (pair.in, pair.out, 2, 512);
        ASSERT_GT (converter.primingFrames(), 0);
        // A start on a whole period of the ratio, so it falls on an output frame.
        const int period = (int) (pair.in / std::gcd ((long long) pair.in, (long long) pair.out));
        const int start = (30000 / period) * period;
        const int outStart = (int) ((long long) start * (long long) pair.out / (long long) pair.in);

        const auto junk = tone (2, 20000, pair.in, 9000.0, 0.9);
        BufferInput junkInput (junk, 4);
        juce::AudioBuffer<float> out (2, 3000);
        float* to[] = { out.getWritePointer (0), out.getWritePointer (1) };
        converter.pull (to, 400, junkInput);

        BufferInput fromSignal (signal, 6);
        fromSignal.at = start - converter.primingFrames();
        converter.restart (&fromSignal);
        EXPECT_EQ (fromSignal.at, start);
        converter.pull (to, 3000, fromSignal);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < 3000; ++j)
                ASSERT_NEAR (out.getSample (c, j), whole.getSample (c, outStart + j), 1.0e-5f) << c << " " << j;
    }
}
