#include "processor/OfflineChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

struct Rendered
{
    std::vector<float> left, right;
    bool operator== (const Rendered& o) const { return left == o.left && right == o.right; }
    bool operator!= (const Rendered& o) const { return ! (*this == o); }
};

// Noise over a bass line, loud enough for every stage to work, the upper keyed compressors
// included (the groups' compressors hold the mid group under the mid-keyed ones' threshold).
std::vector<float> input (int n, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, 4.0f);
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 0.3f * (float) std::sin (2.0 * 3.14159265358979 * 55.0 * i / rate) + noise (random);
    return x;
}

ChainSettings atDrive (float driveDb)
{
    auto controls = defaultControlValues();
    controls[compressionSlot] = 1.0f;
    auto s = mapControls (controls, offlineTuning);
    s.loudnessGain = std::pow (10.0f, driveDb / 20.0f);
    return s;
}

// One stream through the chain at a drive; keeping what comes before the drive into `kept`
// when given one, or replaying `replayed` instead of making it.
Rendered render (float driveDb, int n, std::vector<float>* kept = nullptr, const std::vector<float>* replayed = nullptr)
{
    const auto left = input (n, 1), right = input (n, 2);
    OfflineChain chain (atDrive (driveDb), rate);
    Rendered out;
    int filled = 0;
    const auto fill = [&] (float* l, float* r, int m)
    {
        std::copy_n (left.data() + filled, m, l);
        std::copy_n (right.data() + filled, m, r);
        filled += m;
        return true;
    };
    const auto drain = [&] (const float* l, const float* r, int m)
    {
        out.left.insert (out.left.end(), l, l + m);
        out.right.insert (out.right.end(), r, r + m);
        return true;
    };
    bool ok;
    if (replayed != nullptr)
    {
        size_t at = 0;
        ok = chain.replay (n,
                           [&] (float* const* six, int m)
                           {
                               for (int c = 0; c < OfflineChain::keptChannels; ++c, at += (size_t) m)
                                   std::copy_n (replayed->data() + at, m, six[c]);
                               return true;
                           },
                           drain);
        EXPECT_EQ (at, replayed->size());
    }
    else
    {
        FastChain::Kept keep;
        if (kept != nullptr)
            keep = [kept] (const float* const* six, int m)
            {
                for (int c = 0; c < OfflineChain::keptChannels; ++c)
                    kept->insert (kept->end(), six[c], six[c] + m);
                return true;
            };
        ok = chain.stream (n, fill, drain, keep);
    }
    EXPECT_TRUE (ok);
    EXPECT_EQ ((int) out.left.size(), n);
    return out;
}
}

// A loudness target's renders replay the first one's work before the drive: each must be the
// render made in full at its drive, bit for bit, over several blocks and a short last one.
TEST (OfflineChain, ReplayAtAnotherDriveIsTheFullRender)
{
    const int n = 2 * OfflineChain::blockSize + 5003;
    std::vector<float> kept;
    const auto first = render (0.0f, n, &kept);
    EXPECT_EQ (first, render (0.0f, n));
    for (float driveDb : { 0.0f, 3.5f, 12.0f })
    {
        SCOPED_TRACE (driveDb);
        const auto full = render (driveDb, n);
        EXPECT_EQ (render (driveDb, n, nullptr, &kept), full);
        if (driveDb > 0.0f)
        {
            EXPECT_NE (full, first); // the drive reached the output
        }
    }
}

// A replay that runs short stops the stretch and says so.
TEST (OfflineChain, ReplayThatRunsShortFails)
{
    const int n = OfflineChain::blockSize + 100;
    OfflineChain chain (atDrive (6.0f), rate);
    int blocks = 0;
    const bool ok = chain.replay (n, [&] (float* const*, int) { return ++blocks < 2; },
                                  [] (const float*, const float*, int) { return true; });
    EXPECT_FALSE (ok);
}
