/*
 * Tests how argument lists become an action, an exit status and printed text. The display check is
 * a lambda handed to parse, so a case can claim a display or its absence whatever the machine has.
 * The first test sends a table of cases through parse and then report; the second counts how often
 * parse calls the check.
 */
#include "app/CommandLine.h"
#include "base/Version.h"

#include <gtest/gtest.h>

#include <sstream>

// What the program does with its arguments before any window, with and without a display.
TEST (CommandLine, AnswersWithoutAWindowWhatNeedsNone)
{
    using A = CommandLine::Action;
    // An empty out or err means that the stream must stay empty. Otherwise out must begin the
    // standard output, while err may stand anywhere in the error text. A status of -1 goes with
    // startWindow, where there is no exit code yet.
    struct Case
    {
        std::vector<std::string> args;
        bool display;
        A action;
        int status;
        bool verbose;
        const char* out;
        const char* err;
    };
    // Needs a name of its own: the table keeps only c_str(), which would dangle after a temporary
    // string.
    const std::string version = std::string ("Tamberlo II ") + applicationVersion + "\n";
    const Case cases[] = {
        { { "--version" }, false, A::printVersion, 0, false, version.c_str(), "" },
        { { "--version" }, true, A::printVersion, 0, false, version.c_str(), "" },
        { { "song.wav", "--help" }, false, A::printHelp, 0, false, "Usage: tamberlo", "" },
        { {}, false, A::noDisplay, 1, false, "", "tamberlo: no display" },
        { { "song.wav" }, false, A::noDisplay, 1, false, "", "tamberlo: no display" },
        { { "--bogus" }, true, A::badOption, 2, false, "", "unknown option --bogus (try --help)" },
        { { "--verbose", "song.wav" }, true, A::startWindow, -1, true, "", "" },
        { {}, true, A::startWindow, -1, false, "", "" },
        // After "--" every argument is a file, even one that looks like an option.
        { { "--", "--version" }, true, A::startWindow, -1, false, "", "" },
    };
    for (const auto& c : cases)
    {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE ("args: " + joined + (c.display ? "(display)" : "(no display)"));
        const auto line = CommandLine::parse (c.args, [&] { return c.display; });
        EXPECT_EQ (line.action, c.action);
        EXPECT_EQ (line.verbose, c.verbose);
        std::ostringstream out, err;
        EXPECT_EQ (line.report (out, err), c.status);
        // rfind from position 0 can match only at the start, so the help text may continue after
        // the expected words.
        if (*c.out == 0)
            EXPECT_EQ (out.str(), "");
        else
            EXPECT_EQ (out.str().rfind (c.out, 0), 0u) << out.str();
        if (*c.err == 0)
            EXPECT_EQ (err.str(), "");
        else
        {
            EXPECT_NE (err.str().find (c.err), std::string::npos) << err.str();
            // One line.
            EXPECT_EQ (err.str().find ('\n'), err.str().size() - 1) << err.str();
        }
    }
}

TEST (CommandLine, AsksForTheDisplayOnlyWhenAWindowIsWanted)
{
    int asked = 0;
    // Answers false, so the song.wav call below takes the path without a display and still counts
    // as one question.
    const auto check = [&] { ++asked; return false; };
    CommandLine::parse ({ "--version" }, check);
    CommandLine::parse ({ "--help" }, check);
    EXPECT_EQ (asked, 0) << "opening a display for --version can crash or hang without one";
    CommandLine::parse ({ "song.wav" }, check);
    EXPECT_EQ (asked, 1);
}
