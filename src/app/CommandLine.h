#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// What the program's arguments ask for, decided before JUCE starts: --version and --help need
// no display, and a start without one must say so instead of letting JUCE crash.
struct CommandLine
{
    enum class Action
    {
        printVersion, // standard output, exit 0
        printHelp,    // standard output, exit 0
        noDisplay,    // one line on standard error, exit 1
        badOption,    // one line on standard error, exit 2
        startWindow
    };

    Action action = Action::startWindow;
    // --verbose: the diagnostic lines reach standard output.
    bool verbose = false;
    std::string unknownOption;

    // args without the program's name; hasDisplay is asked only when a window is wanted.
    template <typename DisplayCheck>
    static CommandLine parse (const std::vector<std::string>& args, DisplayCheck&& hasDisplay)
    {
        auto line = parseOptions (args);
        if (line.action == Action::startWindow && ! hasDisplay())
            line.action = Action::noDisplay;
        return line;
    }
    static CommandLine parseOptions (const std::vector<std::string>& args);

    static std::string helpText();
    static std::string noDisplayText();
    // Prints what the action says and returns the exit status; -1 for startWindow.
    int report (std::ostream& out, std::ostream& err) const;
};
