#include "app/CommandLine.h"
#include "app/TamberloApplication.h"
#include "app/X11WindowHints.h"

#include <cstdlib>
#include <iostream>

namespace
{
juce::JUCEApplicationBase* createApplication() { return new TamberloApplication(); }

// Standard output's lines are diagnostics (the jobs', the preset store's); without --verbose they
// go nowhere. Real warnings are written to standard error.
struct NullBuffer : std::streambuf
{
    int overflow (int c) override { return traits_type::not_eof (c); }
};
}

// JUCE's own start would open the display first, and crash without one; the arguments that
// need no window are answered before it starts.
int main (int argc, char* argv[])
{
    const std::vector<std::string> args (argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto line = CommandLine::parse (args, []
    {
        const char* display = std::getenv ("DISPLAY");
        return display != nullptr && *display != 0 && X11WindowHints::displayAvailable();
    });
    if (const int status = line.report (std::cout, std::cerr); status >= 0)
        return status;

    // Never destroyed: libraries' static destructors flush standard output after main's
    // statics are gone, and a buffer destroyed before them would be written to then.
    static auto* const nowhere = new NullBuffer();
    auto* const original = std::cout.rdbuf();
    if (! line.verbose)
        std::cout.rdbuf (nowhere);

    juce::JUCEApplicationBase::createInstance = &createApplication;
    const int status = juce::JUCEApplicationBase::main (argc, (const char**) argv);
    std::cout.rdbuf (original);
    return status;
}
