#include "dsp/LowCutFilter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using DSP::LowCutFilter;

namespace
{
// Steady-state level in dB of a sine at hz through the filter: one second to settle, then
// whole cycles over two seconds.
double levelDb (double cornerHz, double rate, double hz)
{
    LowCutFilter filter (cornerHz, rate);
    const int settle = (int) rate, window = 2 * (int) rate;
    std::vector<float> x ((size_t) (settle + window));
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (0.5 * std::sin (w * (double) i));
    filter.process (0, x.data(), (int) x.size());
    std::complex<double> sum;
    for (int i = settle; i < settle + window; ++i)
        sum += (double) x[(size_t) i] * std::polar (1.0, -w * i);
    return 20.0 * std::log10 (2.0 * std::abs (sum) / window / 0.5);
}
}

// A fourth-order Butterworth high-pass: 3 dB down at the corner, 24 dB per octave below it
// (10 log10 (1 + 2^8) = 24.1 dB an octave down), flat above; at every rate, from the knob's
// floor to its top.
TEST (LowCutFilter, ButterworthAtEveryRate)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (double corner : { 5.0, 30.0, 60.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, corner " << corner << " Hz");
            EXPECT_NEAR (levelDb (corner, rate, corner), -3.01, 0.05);
            EXPECT_NEAR (levelDb (corner, rate, corner / 2.0), -24.1, 0.3);
            EXPECT_NEAR (levelDb (corner, rate, 2.0 * corner), 0.0, 0.05);
            EXPECT_NEAR (levelDb (corner, rate, 1000.0), 0.0, 0.001);
        }
}

// A step (an offset switched on) leaves nothing behind once the filter has rung out, and what
// rings out sums to zero: a whole file's mean carries no offset either.
TEST (LowCutFilter, RemovesAnOffset)
{
    const double rate = 48000.0;
    for (double corner : { 5.0, 60.0 })
    {
        LowCutFilter filter (corner, rate);
        std::vector<float> x ((size_t) (4 * rate), 0.25f);
        filter.process (1, x.data(), (int) x.size());
        double sum = 0.0;
        for (float v : x)
            sum += v;
        EXPECT_LT (std::abs (x.back()), 1.0e-7f) << corner;
        EXPECT_LT (std::abs (sum / (double) x.size()), 1.0e-6) << corner;
    }
}

// Each channel keeps its own state, a block boundary changes nothing, and reset() starts afresh.
TEST (LowCutFilter, ChannelsBlocksAndReset)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> level (-1.0f, 1.0f);
    std::vector<float> left (5000), right (5000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = level (random);
        right[i] = level (random);
    }

    LowCutFilter whole (30.0, 44100.0);
    auto wholeLeft = left, wholeRight = right;
    whole.process (wholeLeft.data(), wholeRight.data(), (int) left.size());

    LowCutFilter pieces (30.0, 44100.0);
    auto pieceLeft = left, pieceRight = right;
    for (int offset = 0, n = 1; offset < (int) left.size(); offset += n, n = n * 3 % 509 + 1)
    {
        const int m = std::min (n, (int) left.size() - offset);
        pieces.process (0, pieceLeft.data() + offset, m);
        pieces.process (1, pieceRight.data() + offset, m);
    }
    EXPECT_EQ (pieceLeft, wholeLeft);
    EXPECT_EQ (pieceRight, wholeRight);
    EXPECT_NE (wholeLeft, wholeRight);

    whole.reset();
    auto again = left, againRight = right;
    whole.process (again.data(), againRight.data(), (int) left.size());
    EXPECT_EQ (again, wholeLeft);
    EXPECT_EQ (againRight, wholeRight);
}
