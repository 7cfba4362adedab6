#include "processor/KeptFront.h"
#include "processor/OfflineChain.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Block = std::vector<std::vector<float>>; // six channels

// Left and right vary; of the gains, the first is 1 throughout only in odd blocks, the second
// always, the last two never.
Block block (int b, int m)
{
    Block six (OfflineChain::keptChannels, std::vector<float> ((size_t) m));
    for (int i = 0; i < m; ++i)
    {
        six[0][(size_t) i] = 0.001f * (float) (i + b);
        six[1][(size_t) i] = -0.002f * (float) (i - b);
        six[2][(size_t) i] = b % 2 == 1 || i != m / 2 ? 1.0f : 0.5f;
        six[3][(size_t) i] = 1.0f;
        six[4][(size_t) i] = 1.0f - 0.0001f * (float) (i % 7);
        six[5][(size_t) i] = i == 0 ? 0.25f : 1.0f;
    }
    return six;
}

bool keepAll (KeptFront& kept, const std::vector<int>& lengths)
{
    long long frames = 0;
    for (int m : lengths)
        frames += m;
    const auto keep = kept.start (frames);
    if (keep == nullptr)
        return false;
    for (size_t b = 0; b < lengths.size(); ++b)
    {
        const auto six = block ((int) b, lengths[b]);
        const float* channels[6];
        for (int c = 0; c < 6; ++c)
            channels[c] = six[(size_t) c].data();
        if (! keep (channels, lengths[b]))
            return false;
    }
    return kept.finish();
}
}

// What was kept comes back block by block as it went in, the gain channels that were all 1
// included, and the temporary file goes with the keeper.
TEST (KeptFront, ReplaysEveryBlockAsKept)
{
    testaudio::TempFolder folder;
    const auto file = folder.file (".kept.front");
    const std::vector<int> lengths { 4096, 4096, 1000 };
    {
        KeptFront kept (file);
        EXPECT_FALSE (kept.available());
        bool unread = false;
        EXPECT_EQ (kept.replay (unread), nullptr);
        ASSERT_TRUE (keepAll (kept, lengths));
        EXPECT_TRUE (kept.available());
        // Marked, not written: the all-1 gain channels cost nothing.
        EXPECT_LT (file.getSize(), (juce::int64) (9192 * 5 * sizeof (float)));

        for (int pass = 0; pass < 2; ++pass)
        {
            const auto replayed = kept.replay (unread);
            ASSERT_NE (replayed, nullptr);
            for (size_t b = 0; b < lengths.size(); ++b)
            {
                Block back (OfflineChain::keptChannels, std::vector<float> ((size_t) lengths[b], -9.0f));
                float* channels[6];
                for (int c = 0; c < 6; ++c)
                    channels[c] = back[(size_t) c].data();
                ASSERT_TRUE (replayed (channels, lengths[b]));
                EXPECT_EQ (back, block ((int) b, lengths[b])) << "block " << b;
            }
            EXPECT_FALSE (unread);
        }
    }
    EXPECT_FALSE (file.exists());
}

// A kept file cut short is said, so the render is made in full instead.
TEST (KeptFront, AShortFileIsSaid)
{
    testaudio::TempFolder folder;
    const auto file = folder.file (".kept.front");
    KeptFront kept (file);
    ASSERT_TRUE (keepAll (kept, { 4096, 4096 }));
    ASSERT_TRUE (file.getSize() > 1000);
    {
        juce::FileOutputStream cut (file);
        ASSERT_TRUE (cut.setPosition (file.getSize() - 1000));
        cut.truncate();
    }
    bool unread = false;
    const auto replayed = kept.replay (unread);
    ASSERT_NE (replayed, nullptr);
    std::vector<float> scratch ((size_t) (6 * 4096));
    float* channels[6];
    for (int c = 0; c < 6; ++c)
        channels[c] = scratch.data() + c * 4096;
    EXPECT_TRUE (replayed (channels, 4096));
    EXPECT_FALSE (replayed (channels, 4096));
    EXPECT_TRUE (unread);
}
