#include "base/TemporaryFileGuard.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

// A termination signal removes every registered temporary, however many there are (a batch may
// hold hundreds), and none whose guard has gone.
TEST (TemporaryFileGuard, ASignalRemovesEveryRegisteredFileAndNoOther)
{
    // Forked as it is, so the child sees the files made here.
    GTEST_FLAG_SET (death_test_style, "fast");
    testaudio::TempFolder temp;
    constexpr int registered = 300, released = 20;
    std::vector<juce::File> files;
    for (int i = 0; i < registered + released; ++i)
    {
        files.push_back (temp.file ("t" + juce::String (i)));
        ASSERT_TRUE (files.back().replaceWithText ("x"));
    }
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (signalNumber);
        EXPECT_EXIT (
            {
                TemporaryFileGuard::removeOnTerminationSignals();
                // Released guards leave records behind for reuse; their files must stay.
                for (int i = registered; i < registered + released; ++i)
                    TemporaryFileGuard gone (files[(size_t) i]);
                std::vector<std::unique_ptr<TemporaryFileGuard>> guards;
                for (int i = 0; i < registered; ++i)
                    guards.push_back (std::make_unique<TemporaryFileGuard> (files[(size_t) i]));
                std::raise (signalNumber);
            },
            ::testing::KilledBySignal (signalNumber), "");
        for (int i = 0; i < registered + released; ++i)
            EXPECT_EQ (files[(size_t) i].existsAsFile(), i >= registered) << i;
        for (int i = 0; i < registered; ++i)
            ASSERT_TRUE (files[(size_t) i].replaceWithText ("x"));
    }
}
