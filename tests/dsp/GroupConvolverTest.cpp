/*
 * Checks the FFT convolution of two input channels with three filters, which gives six output
 * streams. The parameterised test feeds noise through in uneven calls and compares each output
 * sample with a convolution sum in double precision, for several filter lengths and transform
 * sizes and for the fftw and juce engines. The second test checks that reset() drops the carried
 * input. In both, prepare() comes first, then setFilters(), then process().
 */
#include "dsp/GroupConvolver.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
struct ConvolverCase
{
    int taps, fftSize;
    DSP::ComplexFft::Engine engine;
};

class GroupConvolverCases : public ::testing::TestWithParam<ConvolverCase> {};
}

// Against the convolution sum, over calls of awkward lengths (one sample, more than a
// transform holds) so that the history carried between calls is exercised.
TEST_P (GroupConvolverCases, EqualsDirectConvolution)
{
    const auto c = GetParam();
    std::mt19937 random (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    std::array<std::vector<float>, 3> kernels;
    for (auto& k : kernels)
    {
        k.resize ((size_t) c.taps);
        // Dividing by the length keeps the sum of the absolute taps at or below 1, so outputs stay
        // within about ±1 and one absolute error limit fits every filter length.
        for (auto& v : k)
            v = dist (random) / (float) c.taps;
    }
    const int length = 3 * c.fftSize + 17;
    std::vector<float> in[2];
    for (auto& channel : in)
    {
        channel.resize ((size_t) length);
        for (auto& v : channel)
            v = dist (random);
    }

    DSP::GroupConvolver convolver;
    convolver.prepare (c.taps, c.fftSize, c.engine);
    convolver.setFilters (kernels);

    std::vector<float> out[2][3];
    for (auto& channel : out)
        for (auto& f : channel)
            f.assign ((size_t) length, 0.0f);
    // fftSize - taps + 1 is the most new output one transform can give without circular
    // wrap-around, 65 for 64 taps and 128 points. In that case the 401 samples go through as 1,
    // 65, 5, 256, 64, 1 and a last 9.
    const int calls[] = { 1, c.fftSize - c.taps + 1, 5, 2 * c.fftSize, 64 };
    int done = 0;
    for (int k = 0; done < length; ++k)
    {
        const int n = std::min (calls[k % 5], length - done);
        float* l[3] = { out[0][0].data() + done, out[0][1].data() + done, out[0][2].data() + done };
        float* r[3] = { out[1][0].data() + done, out[1][1].data() + done, out[1][2].data() + done };
        convolver.process (in[0].data() + done, in[1].data() + done, n, l, r);
        done += n;
    }

    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int f = 0; f < 3; ++f)
            for (int i = 0; i < length; ++i)
            {
                double expected = 0.0;
                // Input before sample 0 counts as silence, so the sum stops at d = i during the
                // first taps - 1 samples.
                for (int d = 0; d < c.taps && d <= i; ++d)
                    expected += (double) kernels[(size_t) f][(size_t) d] * in[ch][(size_t) (i - d)];
                worst = std::max (worst, std::abs (expected - out[ch][f][(size_t) i]));
            }
    EXPECT_LT (worst, 2.0e-6);
}

INSTANTIATE_TEST_SUITE_P (Sizes, GroupConvolverCases,
                          ::testing::Values (ConvolverCase { 64, 128, DSP::ComplexFft::Engine::fftw },
                                             ConvolverCase { 512, 1024, DSP::ComplexFft::Engine::fftw },
                                             ConvolverCase { 512, 1024, DSP::ComplexFft::Engine::juce },
                                             ConvolverCase { 1024, 4096, DSP::ComplexFft::Engine::fftw },
                                             ConvolverCase { 2048, 8192, DSP::ComplexFft::Engine::juce }));

TEST (GroupConvolver, ResetForgetsThePast)
{
    DSP::GroupConvolver convolver;
    convolver.prepare (8, 16);
    std::array<std::vector<float>, 3> kernels;
    for (auto& k : kernels)
        k.assign (8, 1.0f);
    convolver.setFilters (kernels);

    float ones[8], zeros[8] {};
    std::fill (std::begin (ones), std::end (ones), 1.0f);
    float l[3][8], r[3][8];
    float* lp[3] = { l[0], l[1], l[2] };
    float* rp[3] = { r[0], r[1], r[2] };
    convolver.process (ones, ones, 8, lp, rp);
    convolver.process (zeros, zeros, 1, lp, rp);
    EXPECT_NEAR (l[0][0], 7.0f, 1.0e-5f); // seven of the eight ones still in reach
    convolver.reset();
    // Without the reset this second zero would still read 6, as one more of the ones would have
    // left the window.
    convolver.process (zeros, zeros, 1, lp, rp);
    EXPECT_NEAR (l[0][0], 0.0f, 1.0e-6f);
}
