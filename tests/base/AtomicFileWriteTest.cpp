/*
 * Runs AtomicFileReplacement on real files in temporary folders: write to the temporary file, end
 * the replacement, then read the target and count what lies beside it. The first test covers the
 * ways a replacement can end, the second a commit whose rename fails.
 */
#include "base/AtomicFileWrite.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

// How a replacement ends decides what is left in the folder: the old file until a commit, the
// new one after it, and a temporary file only when the writer "died" (abandon).
TEST (AtomicFileReplacement, TheTargetIsAlwaysOneWholeVersion)
{
    enum class End { commit, dropped, abandoned };
    const struct
    {
        AtomicFileReplacement::Naming naming;
        End end;
        const char* expected;
        int leftBehind;
    } cases[] = {
        { AtomicFileReplacement::Naming::visible, End::commit, "new", 0 },
        { AtomicFileReplacement::Naming::hidden, End::commit, "new", 0 },
        { AtomicFileReplacement::Naming::visible, End::dropped, "old", 0 },
        { AtomicFileReplacement::Naming::hidden, End::dropped, "old", 0 },
        { AtomicFileReplacement::Naming::visible, End::abandoned, "old", 1 },
    };
    for (const auto& c : cases)
    {
        testaudio::TempFolder temp;
        const auto target = temp.file ("song.wav");
        ASSERT_TRUE (target.replaceWithText ("old"));
        {
            // The inner scope matters: a dropped replacement is cleaned up by its destructor,
            // which must have run before the checks after the block.
            AtomicFileReplacement replacement (target, c.naming);
            const auto& file = replacement.getTemporaryFile();
            // The temporary has to share the target's folder, since a rename is atomic only within
            // one file system.
            EXPECT_EQ (file.getParentDirectory(), temp.folder);
            EXPECT_EQ (file.getFileName().startsWith ("."), c.naming == AtomicFileReplacement::Naming::hidden) << file.getFileName();
            ASSERT_TRUE (file.replaceWithText ("new"));
            EXPECT_EQ (target.loadFileAsString(), "old") << "nothing changes before the commit";
            if (c.end == End::commit)
                EXPECT_TRUE (replacement.commit());
            else if (c.end == End::abandoned)
                replacement.abandon();
        }
        EXPECT_EQ (target.loadFileAsString(), c.expected);
        // The 1 is the target, so an abandoned case expects 2 files. The search includes hidden
        // files, so a leftover dot file would be counted too.
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1 + c.leftBehind);
    }
}

TEST (AtomicFileReplacement, AFailedRenameKeepsTheTargetAndRemovesTheTemporary)
{
    testaudio::TempFolder temp;
    // A folder in the target's place cannot be replaced by a file.
    const auto target = temp.file ("taken");
    // Creating the child also creates "taken" as its parent folder, and leaves it non-empty.
    ASSERT_TRUE (target.getChildFile ("inside").create().wasOk());
    AtomicFileReplacement replacement (target);
    ASSERT_TRUE (replacement.getTemporaryFile().replaceWithText ("new"));
    EXPECT_FALSE (replacement.commit());
    EXPECT_TRUE (target.getChildFile ("inside").existsAsFile());
    // Zero although "taken" exists, because findFiles skips folders and the search does not
    // descend. The replacement is still in scope, so commit itself must have removed the
    // temporary.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
}
