/*
 * Turns the arguments into one action and answers the actions that need no window with text and an
 * exit status. parseOptions picks the action from the options alone and passes over file names;
 * the display check comes after it, so noDisplay is never set here. report then maps the action to
 * a stream and a status.
 */
#include "app/CommandLine.h"

#include "base/Version.h"

#include <ostream>

CommandLine CommandLine::parseOptions (const std::vector<std::string>& args)
{
    CommandLine line;
    bool optionsEnded = false;
    // Version and help return at once, while an unknown option is only noted and the scan goes on:
    // "--foo --help" prints the help, and "--foo --bar" reports --foo, since only the first finds
    // the action still startWindow.
    for (const auto& arg : args)
    {
        // A lone "-" is not skipped here and counts as an unknown option; after "--" even "--help"
        // is passed over.
        if (optionsEnded || arg.empty() || arg[0] != '-')
            continue;
        if (arg == "--")
            optionsEnded = true;
        else if (arg == "--version" || arg == "-v")
            return CommandLine { Action::printVersion, line.verbose, {} };
        else if (arg == "--help" || arg == "-h")
            return CommandLine { Action::printHelp, line.verbose, {} };
        else if (arg == "--verbose")
            line.verbose = true;
        // Desktops and X toolkits pass these to every program; they are not ours to refuse.
        else if (arg.rfind ("-psn", 0) == 0 || arg.rfind ("--display", 0) == 0 || arg == "-NSDocumentRevisionsDebugMode")
            continue;
        else if (line.action == Action::startWindow)
        {
            line.action = Action::badOption;
            line.unknownOption = arg;
        }
    }
    return line;
}

std::string CommandLine::helpText()
{
    return std::string ("Usage: tamberlo [--verbose] [FILE]\n"
                        "Opens the Tamberlo II mastering window, with FILE (WAV, AIFF, FLAC or MP3) loaded when given.\n"
                        "\n"
                        "  --verbose   diagnostic lines on standard output\n"
                        "  --version   print the version and exit\n"
                        "  --help      print this text and exit\n"
                        "\n"
                        "Without a display, master files with tamberlo-render (tamberlo-render --help).\n");
}

std::string CommandLine::noDisplayText()
{
    return "tamberlo: no display to open the window on (is DISPLAY set?); tamberlo-render masters files without one";
}

int CommandLine::report (std::ostream& out, std::ostream& err) const
{
    switch (action)
    {
        case Action::printVersion: out << "Tamberlo II " << applicationVersion << '\n'; return 0;
        case Action::printHelp: out << helpText(); return 0;
        case Action::noDisplay: err << noDisplayText() << '\n'; return 1;
        case Action::badOption: err << "tamberlo: unknown option " << unknownOption << " (try --help)\n"; return 2;
        case Action::startWindow: break;
    }
    // Negative, so it cannot be taken for an exit status; main goes on to start the window.
    return -1;
}
