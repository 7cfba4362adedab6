#include "dsp/BlockDynamics.h"
#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
std::vector<float> program (int length, unsigned seed)
{
    // Loud and quiet stretches, so the detectors cross their thresholds both ways.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = dist (random) * ((i / 700) % 3 == 0 ? 1.6f : 0.15f);
    return x;
}

struct CompressorCase
{
    float threshold, ratio, knee, lookaheadMs, inputGain;
    bool keyed;
};

class BlockCompressor : public ::testing::TestWithParam<CompressorCase> {};
}

TEST (FastMath, DecibelsAndPowersMatchTheLibrary)
{
    for (float x = 1.0e-6f; x < 100.0f; x *= 1.01f)
        EXPECT_NEAR (DSP::fastDecibels (x), 20.0f * std::log10 (x), 2.0e-5f * std::max (1.0f, std::abs (20.0f * std::log10 (x)))) << x;
    for (double y = -3.0; y < 3.0; y += 0.0137)
        EXPECT_NEAR (DSP::fastPow10 (y) / std::pow (10.0, y), 1.0, 1.0e-12) << y;
}

// Same samples as process() to within float rounding of the gain, same state afterwards, for
// blocks of any length.
TEST_P (BlockCompressor, FollowsTheSampleBySampleCompressor)
{
    const auto c = GetParam();
    DSP::Compressor<float> single, block, open;
    for (auto* comp : { &single, &block, &open })
    {
        comp->setup (44100.0, 5.0f, 60.0f, comp == &open ? 100.0f : c.threshold, c.ratio, c.lookaheadMs);
        comp->setKnee (c.knee);
        comp->inputGain = c.inputGain;
        comp->outputGain = 0.9f;
    }
    const auto x = program (9000, 1);
    const auto key = program (9000, 2);

    std::vector<float> expected (x.size()), actual (x.size()), uncompressed (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        expected[i] = c.keyed ? single.process (x[i], key[i]) : single.process (x[i]);
        uncompressed[i] = open.process (x[i]);
    }

    int done = 0;
    for (int n : { 1, 300, 256, 257, 4000, 9000 })
    {
        n = std::min (n, (int) x.size() - done);
        DSP::processBlock (block, x.data() + done, c.keyed ? key.data() + done : nullptr, actual.data() + done, n);
        done += n;
    }
    ASSERT_EQ (done, (int) x.size());

    int reduced = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        EXPECT_NEAR (actual[i], expected[i], 5.0e-6f * std::max (1.0f, std::abs (expected[i]))) << i;
        reduced += std::abs (expected[i]) < std::abs (uncompressed[i]) * 0.999f;
    }
    EXPECT_GT (reduced, 100); // the case did compress
    EXPECT_NEAR (block.envelope.value, single.envelope.value, 1.0e-6f * single.envelope.value);
    EXPECT_EQ (block.writePosition, single.writePosition);
    EXPECT_EQ (block.delayBuffer, single.delayBuffer);
}

INSTANTIATE_TEST_SUITE_P (Settings, BlockCompressor,
                          ::testing::Values (CompressorCase { -9.0f, 2.5f, 0.35f, 0.0f, 1.0f, false },
                                             CompressorCase { -2.8f, 3.0f, 0.6f, 0.2f, 1.0f, true },
                                             CompressorCase { -1.9f, 4.0f, 0.35f, 0.5f, 1.5f, false },
                                             CompressorCase { -20.0f, 8.0f, 0.0f, 1.0f, 0.7f, true }));

// Both channels at once, each with its own settings and state, against one limiter per channel.
TEST (BlockLimiter, FollowsTheSampleBySampleLimiters)
{
    DSP::Limiter<float> single[2], block[2];
    for (int c = 0; c < 2; ++c)
        for (auto* l : { &single[c], &block[c] })
        {
            l->setup (48000.0, c == 0 ? 30.0f : 5.0f, c == 0 ? -0.5f : -0.25f, 1.0f);
            l->inputGain = c == 0 ? 1.8f : 1.0f;
        }
    const std::vector<float> x[2] = { program (7000, 4), program (7000, 5) };
    std::vector<float> expected[2], actual[2];
    int limited[2] {};
    for (int c = 0; c < 2; ++c)
    {
        actual[c].resize (x[c].size());
        for (float v : x[c])
        {
            expected[c].push_back (single[c].process (v));
            limited[c] += single[c].envelope.value > 1.0f;
        }
    }
    for (auto [from, n] : { std::pair { 0, 3001 }, std::pair { 3001, 3999 } })
    {
        const float* in[2] = { x[0].data() + from, x[1].data() + from };
        float* out[2] = { actual[0].data() + from, actual[1].data() + from };
        DSP::processBlock<2> (block, in, out, n);
    }
    for (int c = 0; c < 2; ++c)
    {
        for (size_t i = 0; i < x[c].size(); ++i)
            EXPECT_NEAR (actual[c][i], expected[c][i], 1.0e-6f * std::max (1.0f, std::abs (expected[c][i]))) << c << " " << i;
        EXPECT_GT (limited[c], 100); // the case did limit
        EXPECT_NEAR (block[c].envelope.value, single[c].envelope.value, 1.0e-6f * single[c].envelope.value);
        EXPECT_EQ (block[c].writePosition, single[c].writePosition);
    }
}
