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
    // Standard output carries only the command's results (JSON included); the engine's
    // diagnostic lines are dropped.
    std::ostream out (std::cout.rdbuf());
    std::cout.rdbuf (nullptr);
    const int status = runRenderCommand (args, out, std::cerr, isatty (STDERR_FILENO) != 0);
    out.flush();
    return status;
}
