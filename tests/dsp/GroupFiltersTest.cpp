#include "dsp/GroupConvolver.h"
#include "dsp/GroupFir.h"

#include <gtest/gtest.h>

#include <random>

// The two evaluations of the three group filters: by FFT (a whole track) and direct (live).
namespace
{
struct FilterCase
{
    bool fft;
    int taps, size; // size: transform size, or longest block of the direct form
};

struct Signals
{
    std::array<std::vector<float>, 3> kernels;
    std::vector<float> in[2];
};

Signals randomSignals (int taps, int length)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    Signals s;
    for (auto& k : s.kernels)
    {
        k.resize ((size_t) taps);
        for (auto& v : k)
            v = dist (random) / (float) taps;
    }
    for (auto& channel : s.in)
    {
        channel.resize ((size_t) length);
        for (auto& v : channel)
            v = dist (random);
    }
    return s;
}

// Runs the filters over the whole input in calls of the given lengths, in turn.
template <typename Filters>
void runInCalls (Filters& filters, const Signals& s, std::vector<float> (&out)[2][3], std::initializer_list<int> calls)
{
    const int length = (int) s.in[0].size();
    for (auto& channel : out)
        for (auto& f : channel)
            f.assign ((size_t) length, 0.0f);
    const std::vector<int> lengths (calls);
    int done = 0;
    for (size_t k = 0; done < length; ++k)
    {
        const int n = std::min (lengths[k % lengths.size()], length - done);
        float* l[3] = { out[0][0].data() + done, out[0][1].data() + done, out[0][2].data() + done };
        float* r[3] = { out[1][0].data() + done, out[1][1].data() + done, out[1][2].data() + done };
        filters.process (s.in[0].data() + done, s.in[1].data() + done, n, l, r);
        done += n;
    }
}

class GroupFilters : public ::testing::TestWithParam<FilterCase> {};
}

// Against the convolution sum, over calls of awkward lengths (one sample, odd, more than one
// piece holds) so that the history carried between calls is exercised.
TEST_P (GroupFilters, EqualDirectConvolution)
{
    const auto c = GetParam();
    const int length = 3 * c.size + 17;
    const auto s = randomSignals (c.taps, length);
    std::vector<float> out[2][3];
    const auto calls = { 1, c.size - c.taps + 1, 5, 2 * c.size + 3, 64 };
    if (c.fft)
    {
        DSP::GroupConvolver filters;
        filters.prepare (c.taps, c.size);
        filters.setFilters (s.kernels);
        runInCalls (filters, s, out, calls);
    }
    else
    {
        DSP::GroupFir filters;
        filters.prepare (c.taps, c.size);
        filters.setFilters (s.kernels);
        runInCalls (filters, s, out, calls);
    }

    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int f = 0; f < 3; ++f)
            for (int i = 0; i < length; ++i)
            {
                double expected = 0.0;
                for (int d = 0; d < c.taps && d <= i; ++d)
                    expected += (double) s.kernels[(size_t) f][(size_t) d] * s.in[ch][(size_t) (i - d)];
                worst = std::max (worst, std::abs (expected - out[ch][f][(size_t) i]));
            }
    EXPECT_LT (worst, 2.0e-6);
}

INSTANTIATE_TEST_SUITE_P (Sizes, GroupFilters,
                          ::testing::Values (FilterCase { true, 64, 128 }, FilterCase { true, 512, 1024 },
                                             FilterCase { true, 1024, 4096 }, FilterCase { true, 2048, 8192 },
                                             FilterCase { false, 64, 100 }, FilterCase { false, 512, 4096 }),
                          [] (const auto& info)
                          {
                              return std::string (info.param.fft ? "fft" : "direct") + std::to_string (info.param.taps);
                          });

// The live chain must sound the same whatever the device's block size, and keep a centred
// signal centred: the direct form gives the same bits for any cut and for equal channels.
TEST (GroupFir, BlockCutsAndEqualChannelsGiveIdenticalBits)
{
    auto s = randomSignals (512, 5000);
    s.in[1] = s.in[0];
    std::vector<float> whole[2][3], cut[2][3];
    DSP::GroupFir a, b;
    for (auto* f : { &a, &b })
    {
        f->prepare (512, 4096);
        f->setFilters (s.kernels);
    }
    runInCalls (a, s, whole, { 4096 });
    runInCalls (b, s, cut, { 64, 1, 511, 480, 7 });
    for (int f = 0; f < 3; ++f)
    {
        EXPECT_EQ (whole[0][f], cut[0][f]);
        EXPECT_EQ (whole[0][f], whole[1][f]);
    }
}

TEST (GroupFilters, ResetForgetsThePast)
{
    std::array<std::vector<float>, 3> kernels;
    for (auto& k : kernels)
        k.assign (8, 1.0f);
    DSP::GroupConvolver convolver;
    convolver.prepare (8, 16);
    DSP::GroupFir fir;
    fir.prepare (8, 16);

    float ones[8], zeros[8] {};
    std::fill (std::begin (ones), std::end (ones), 1.0f);
    float l[3][8], r[3][8];
    float* lp[3] = { l[0], l[1], l[2] };
    float* rp[3] = { r[0], r[1], r[2] };
    auto check = [&] (auto& filters)
    {
        filters.setFilters (kernels);
        filters.process (ones, ones, 8, lp, rp);
        filters.process (zeros, zeros, 1, lp, rp);
        EXPECT_NEAR (l[0][0], 7.0f, 1.0e-5f); // seven of the eight ones still in reach
        filters.reset();
        filters.process (zeros, zeros, 1, lp, rp);
        EXPECT_NEAR (l[0][0], 0.0f, 1.0e-6f);
    };
    check (convolver);
    check (fir);
    EXPECT_TRUE (fir.historyIsClear());
}
