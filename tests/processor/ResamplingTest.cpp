#include "processor/Resampling.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// At equal rates the stage copies: same positions, and the last inputs are not lost.
TEST (Resampling, EqualRatesCopyEverySampleInPlace)
{
    std::vector<float> in (1000);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (auto& x : in)
        x = dist (random);

    std::vector<float> out (1000, 9.0f);
    Resampling::resample (1.0, in.data(), (int) in.size(), out.data(), (int) out.size());
    EXPECT_EQ (out, in);

    // Asked for more than there is: the rest is silence.
    std::vector<float> longer (1010, 9.0f);
    Resampling::resample (1.0, in.data(), (int) in.size(), longer.data(), (int) longer.size());
    EXPECT_TRUE (std::equal (in.begin(), in.end(), longer.begin()));
    for (size_t i = in.size(); i < longer.size(); ++i)
        EXPECT_EQ (longer[i], 0.0f) << i;
}

TEST (Resampling, OtherRatiosInterpolateAtTheNewRate)
{
    const int length = 44100;
    auto tone = testaudio::sine (1, length, 44100.0, 1000.0, 0.5f);
    const int outLength = 48000;
    std::vector<float> out ((size_t) outLength);
    Resampling::resample (44100.0 / 48000.0, tone.getReadPointer (0), length, out.data(), outLength);
    EXPECT_NEAR (testaudio::measureFrequency (out.data() + 100, outLength - 200, 48000.0), 1000.0, 0.5);
}
