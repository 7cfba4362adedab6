/*
 * Compares the block-based compressor and limiter code with the sample-by-sample classes, and the
 * fast decibel and power functions with the standard library. Seeded noise is fed to separate
 * instances with equal settings, one set driven by process() and the other by processBlock(), and
 * then both the output and the state left behind are compared. State carries over between blocks,
 * so the signals are cut at uneven places to show that a cut leaves no trace. Comparisons with
 * process() allow a small rounding error, while comparisons between two block paths must match
 * exactly. Counters of reduced samples keep a test from passing on a signal that never crossed the
 * threshold.
 */
#include "dsp/BlockDynamics.h"
#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// The same seed gives the same samples, so expected and actual runs can share one signal. Samples
// 0 to 699 are loud (up to 1.6), 700 to 2099 quiet (up to 0.15), and 2100 starts the next loud
// stretch.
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
    // The order must match the brace initialisers in the Settings list at the end of the
    // parameterised test; swapping two floats would still compile.
    float threshold, ratio, knee, lookaheadMs, inputGain;
    bool keyed;
};

// Holds no state of its own; it only carries one CompressorCase to the test body through
// GetParam().
class BlockCompressor : public ::testing::TestWithParam<CompressorCase> {};
}

TEST (FastMath, DecibelsAndPowersMatchTheLibrary)
{
    // The tolerance grows with the size of the result: at 1e-6 the level is -120 dB and 0.0024 dB
    // is allowed, while within 1 dB of zero it stays at 2e-5 dB.
    for (float x = 1.0e-6f; x < 100.0f; x *= 1.01f)
        EXPECT_NEAR (DSP::fastDecibels (x), 20.0f * std::log10 (x), 2.0e-5f * std::max (1.0f, std::abs (20.0f * std::log10 (x)))) << x;
    // The ratio to std::pow is checked, which makes the tolerance relative, so results near 0.001
    // are held as tightly as those near 1000.
    for (double y = -3.0; y < 3.0; y += 0.0137)
        EXPECT_NEAR (DSP::fastPow10 (y) / std::pow (10.0, y), 1.0, 1.0e-12) << y;
}

#if defined(__SSE2__)
// The vector forms give the one-value functions' bits in every lane, over the whole range the
// gain curves use and beyond.
TEST (FastMath, VectorFormsGiveTheSameBits)
{
    std::vector<float> levels;
    for (float x = 1.0e-30f; x < 1.0e30f; x *= 1.0371f)
        levels.push_back (x);
    // Edge inputs that the geometric sweep would step over: zero, exact powers of two, and two
    // neighbouring floats.
    levels.insert (levels.end(), { 0.0f, 1.0f, 1.41421356f, std::nextafter (1.41421356f, 2.0f), 2.0f, 0.5f });
    // The loop below loads four floats at a time, so without this padding the last load would read
    // past the end of the vector.
    while (levels.size() % 4 != 0)
        levels.push_back (0.7f);
    for (size_t i = 0; i < levels.size(); i += 4)
    {
        alignas (16) float lanes[4];
        // The store needs the 16-byte alignment given to lanes; the unaligned load asks nothing of
        // the vector's memory.
        _mm_store_ps (lanes, DSP::fastDecibels (_mm_loadu_ps (levels.data() + i)));
        for (size_t k = 0; k < 4; ++k)
            ASSERT_EQ (lanes[k], DSP::fastDecibels (levels[i + k])) << levels[i + k];
    }
    for (double y = -40.0; y < 40.0; y += 0.0173)
    {
        alignas (16) double lanes[2];
        // _mm_set_pd takes the high lane first, so y ends up in lanes[0] and -y * 0.37 in
        // lanes[1]. Different values in the two lanes would reveal a result that leaks from one to
        // the other.
        _mm_store_pd (lanes, DSP::fastPow10 (_mm_set_pd (-y * 0.37, y)));
        ASSERT_EQ (lanes[0], DSP::fastPow10 (y)) << y;
        ASSERT_EQ (lanes[1], DSP::fastPow10 (-y * 0.37)) << y;
    }
    for (double y : { 0.0, -0.0, 0.15051499783199057, -0.15051499783199057, 1.0e-9, -1.0e-9 })
    {
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, DSP::fastPow10 (_mm_set1_pd (y)));
        ASSERT_EQ (lanes[0], DSP::fastPow10 (y)) << y;
    }
}
#endif

// Same samples as process() to within float rounding of the gain, same state afterwards, for
// blocks of any length.
TEST_P (BlockCompressor, FollowsTheSampleBySampleCompressor)
{
    const auto c = GetParam();
    DSP::Compressor<float> single, block, open;
    for (auto* comp : { &single, &block, &open })
    {
        // The open compressor differs only in its 100 dB threshold, which the signal never
        // reaches. It keeps the same look-ahead, so its output lines up in time with the
        // compressed one and shows what the samples would be without gain reduction.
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
        // A keyed case uses the two-argument process(), and its counterpart in the block call is a
        // non-null key pointer. A null key there stands for the one-argument form.
        expected[i] = c.keyed ? single.process (x[i], key[i]) : single.process (x[i]);
        uncompressed[i] = open.process (x[i]);
    }

    int done = 0;
    // The first five blocks cover 4814 samples, and the last entry is cut by the min below from
    // 9000 to the remaining 4186.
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
        // Adds one for each sample that came out at least 0.1 percent smaller than without
        // compression.
        reduced += std::abs (expected[i]) < std::abs (uncompressed[i]) * 0.999f;
    }
    EXPECT_GT (reduced, 100); // the case did compress
    // The envelope gets a relative tolerance because it is computed, whereas the write position
    // and the delayed samples must match exactly.
    EXPECT_NEAR (block.envelope.value, single.envelope.value, 1.0e-6f * single.envelope.value);
    EXPECT_EQ (block.writePosition, single.writePosition);
    EXPECT_EQ (block.delayBuffer, single.delayBuffer);
}

// Between them the cases cover zero and non-zero look-ahead, a hard knee (0.0), input gains below
// and above 1, and both keyed and self-keyed detection.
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
            // The channels get different settings and signals, so mixing up their state or
            // parameters inside the two-channel call would show in the output.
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
            // An envelope above 1 is taken as the sign that the limiter is working; the count is
            // checked below so that the comparison cannot pass on an idle limiter.
            limited[c] += single[c].envelope.value > 1.0f;
        }
    }
    // The two blocks add up to the 7000 samples, and the second starts at an odd offset with the
    // state left by the first.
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

// Six compressors with their own settings in the lanes of one pass, in blocks whose lengths
// are multiples of four, give each compressor's samples and state exactly as it gives them
// alone in ragged blocks (which go through one sample at a time at their ends), and as its two
// halves, gains then delay, give them.
TEST (BlockCompressor, LanesAndHalvesChangeNoBits)
{
    constexpr int count = 6, length = 6000;
    DSP::Compressor<float> side[count], alone[count], halves[count];
    std::vector<float> x[count], key[count];
    for (int c = 0; c < count; ++c)
    {
        for (auto* comp : { &side[c], &alone[c], &halves[c] })
        {
            // Each compressor gets its own values: number 0 has a -4 dB threshold, ratio 2 and no
            // look-ahead, number 5 has -16.5 dB, ratio 4.5 and 1.25 ms. Delay buffers of different
            // lengths therefore run side by side in one pass.
            comp->setup (44100.0, 2.0f + (float) c, 40.0f + 9.0f * (float) c, -4.0f - 2.5f * (float) c, 2.0f + 0.5f * (float) c,
                         0.25f * (float) c);
            comp->setKnee (c % 2 == 0 ? 0.4f : 0.0f);
            comp->inputGain = 1.0f + 0.1f * (float) c;
            comp->outputGain = 0.95f;
        }
        x[c] = program (length, 10u + (unsigned) c);
        // Only compressors 1 and 4 get an outside key. An empty vector marks the others, and is
        // turned into a null pointer before the calls.
        key[c] = c % 3 == 1 ? program (length, 20u + (unsigned) c) : std::vector<float> {};
    }

    std::vector<float> together[count], single[count], split[count];
    DSP::Compressor<float>* lanes[count];
    for (int c = 0; c < count; ++c)
    {
        together[c].resize ((size_t) length);
        single[c].resize ((size_t) length);
        split[c].resize ((size_t) length);
        lanes[c] = &side[c];
    }
    for (int from = 0; from < length; from += 1200)
    {
        const float* in[count];
        const float* k[count];
        float* out[count];
        for (int c = 0; c < count; ++c)
        {
            in[c] = x[c].data() + from;
            k[c] = key[c].empty() ? nullptr : key[c].data() + from;
            out[c] = together[c].data() + from;
        }
        DSP::processBlock<count> (lanes, in, k, out, 1200);
    }
    for (int c = 0; c < count; ++c)
    {
        const float* k = key[c].empty() ? nullptr : key[c].data();
        int done = 0;
        // The lengths sum to 6000, and the cuts fall at samples 1, 4, 262, 1263 and 1268, mostly
        // away from multiples of four.
        for (int n : { 1, 3, 258, 1001, 5, 4732 })
        {
            DSP::processBlock (alone[c], x[c].data() + done, k == nullptr ? nullptr : k + done, single[c].data() + done, n);
            done += n;
        }
        ASSERT_EQ (done, length);

        std::vector<float> gains ((size_t) length);
        DSP::Compressor<float>* one[1] = { &halves[c] };
        const float* in[1] = { x[c].data() };
        const float* keys[1] = { k };
        float* g[1] = { gains.data() };
        // The gains must be computed first, as compressorApply takes them as input. Both calls
        // work on the same compressor, so together they must leave it in the state that one
        // processBlock run would.
        DSP::compressorGains<1> (one, in, keys, g, length);
        DSP::compressorApply (halves[c], x[c].data(), gains.data(), split[c].data(), length);

        int compressed = 0;
        for (int i = 0; i < length; ++i)
        {
            ASSERT_EQ (together[c][(size_t) i], single[c][(size_t) i]) << c << " " << i;
            ASSERT_EQ (split[c][(size_t) i], single[c][(size_t) i]) << c << " " << i;
            // A gain of exactly 1 is a sample left alone, so each other value counts as
            // compressed.
            compressed += gains[(size_t) i] != 1.0f;
        }
        EXPECT_GT (compressed, 100) << c; // every lane did compress
        for (auto* other : { &side[c], &halves[c] })
        {
            EXPECT_EQ (other->envelope.value, alone[c].envelope.value) << c;
            EXPECT_EQ (other->writePosition, alone[c].writePosition) << c;
            EXPECT_EQ (other->delayBuffer, alone[c].delayBuffer) << c;
        }
    }
}
