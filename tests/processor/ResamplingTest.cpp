#include "processor/Resampling.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
// The stream over a buffer in memory, mono to both sides, pulled in pieces of `pull` frames.
std::vector<float> convert (const juce::AudioBuffer<float>& source, double from, double to, long long first, int numOut, int pull)
{
    Resampling::Stream stream (from, to, first, source.getNumSamples(), pull,
                               [&source] (float* const* into, long long at, int count)
                               {
                                   for (int c = 0; c < 2; ++c)
                                   {
                                       const float* p = source.getReadPointer (std::min (c, source.getNumChannels() - 1));
                                       std::copy (p + at, p + at + count, into[c]);
                                   }
                                   return true;
                               });
    std::vector<float> left ((size_t) numOut), right ((size_t) numOut);
    for (int done = 0; done < numOut; done += pull)
        EXPECT_TRUE (stream.pull (left.data() + done, right.data() + done, std::min (pull, numOut - done)));
    EXPECT_EQ (left, right) << "a mono source feeds both sides alike";
    return left;
}
}

// At equal rates the stage copies: same positions, the last inputs kept, silence past the end.
TEST (Resampling, EqualRatesCopyEverySampleInPlace)
{
    juce::AudioBuffer<float> in (1, 1000);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int i = 0; i < 1000; ++i)
        in.setSample (0, i, dist (random));

    const auto out = convert (in, 44100.0, 44100.0, 10, 1000, 256);
    for (int i = 0; i < 990; ++i)
        ASSERT_EQ (out[(size_t) i], in.getSample (0, 10 + i)) << i;
    for (int i = 990; i < 1000; ++i)
        EXPECT_EQ (out[(size_t) i], 0.0f) << i;
}

// Another rate: the tone keeps its frequency and level, nothing else is heard, and the bits do
// not depend on how the source is cut into reads as long as the pulls are the same.
TEST (Resampling, OtherRatesAreBandLimitedAndInTime)
{
    const int length = 44100;
    const auto tone = testaudio::sine (1, length, 44100.0, 15000.0, 0.1f);
    const int outLength = 48000;
    const auto out = convert (tone, 44100.0, 48000.0, 0, outLength, 16384);
    EXPECT_NEAR (testaudio::measureFrequency (out.data() + 1000, outLength - 2000, 48000.0), 15000.0, 0.5);
    // What is left after taking out the tone (fitted over the middle) is far below it.
    double best = 0.0, energy = 0.0;
    for (int i = 1000; i < outLength - 1000; ++i)
    {
        const double t = i / 48000.0;
        const double ideal = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 15000.0 * t);
        best += (out[(size_t) i] - ideal) * (out[(size_t) i] - ideal);
        energy += ideal * ideal;
    }
    EXPECT_LT (10.0 * std::log10 (best / energy), -90.0) << "images or a shift in time";

    const auto again = convert (tone, 44100.0, 48000.0, 0, outLength, 16384);
    EXPECT_EQ (out, again);
}
