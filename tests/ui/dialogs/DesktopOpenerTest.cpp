/*
 * Runs DesktopOpener against real programs: a script that records its argument, a path that does
 * not exist, and a command that exits with failure. Each test pumps the message loop until no
 * child is running, then checks the reported failures and, where a child was started, that its
 * process id is gone.
 */
#include "support/TestAudio.h"
#include "ui/UiTestSupport.h"
#include "ui/dialogs/DesktopOpener.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace
{
// Whether a process of this id still exists, a zombie included: only reaping removes it.
bool processExists (pid_t pid)
{
    // Signal 0 delivers nothing and only probes the id; an error other than ESRCH, such as EPERM,
    // still means the process exists.
    return ::kill (pid, 0) == 0 || errno != ESRCH;
}
}

TEST (DesktopOpener, HandsTheTargetToTheOpenerAndReapsIt)
{
    testaudio::TempFolder temp;
    const auto record = temp.file ("opened.txt");
    const auto script = temp.file ("opener.sh");
    // printf '%s' adds no newline, so the record can equal the target exactly, and the quotes
    // around $1 keep a target with a space in one piece.
    script.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + record.getFullPathName() + "'\n", false, false, "\n");
    ASSERT_TRUE (script.setExecutePermission (true));

    DesktopOpener opener (script.getFullPathName());
    juce::StringArray failures;
    opener.onFailure = [&] (const juce::String& reason) { failures.add (reason); };

    const auto target = juce::String::fromUTF8 ("/some where/README \xc3\xa9.md");
    ASSERT_TRUE (opener.open (target)) << failures.joinIntoString ("\n");
    const pid_t pid = opener.getLastPid();
    ASSERT_GT (pid, 0);
    ASSERT_TRUE (uitest::pumpUntil ([&] { return opener.getNumRunning() == 0; }));
    EXPECT_FALSE (processExists (pid)) << "the ended opener was reaped, not left a zombie";
    EXPECT_EQ (record.loadFileAsString(), target);
    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
}

TEST (DesktopOpener, SaysSoWhenNothingCanOpen)
{
    struct Case { const char* program; bool starts; const char* expected; };
    const Case cases[] = {
        { "/nonexistent/xdg-open", false, "could not be started" },  // no opener installed
        { "false", true, "could not open" },                          // opener found nothing to open with
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.program);
        DesktopOpener opener (c.program);
        juce::StringArray failures;
        opener.onFailure = [&] (const juce::String& reason) { failures.add (reason); };

        EXPECT_EQ (opener.open ("/tmp/README.md"), c.starts);
        // A running count of zero also holds when nothing was started, so the wait asks for a
        // message as well.
        ASSERT_TRUE (uitest::pumpUntil ([&] { return opener.getNumRunning() == 0 && failures.size() > 0; }));
        ASSERT_EQ (failures.size(), 1);
        EXPECT_TRUE (failures[0].contains (c.expected)) << failures[0];
        EXPECT_TRUE (failures[0].contains ("/tmp/README.md")) << "the message names what to open by hand";
        if (c.starts)
        {
            EXPECT_FALSE (processExists (opener.getLastPid()));
        }
    }
}
