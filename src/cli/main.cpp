/*
 * Hands the command line, without the program's name, to runRenderCommand while JUCE is
 * initialised and returns its status as the exit code.
 */
#include "cli/RenderCommand.h"
#include "base/TemporaryFileGuard.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFileGuard::removeOnTerminationSignals();
    std::vector<std::string> args (argv + 1, argv + argc);
    const int status = runRenderCommand (args, std::cout, std::cerr, isatty (STDERR_FILENO) != 0);
    std::cout.flush();
    return status;
}
