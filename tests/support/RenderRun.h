#pragma once

#include "cli/RenderCommand.h"

#include <juce_core/juce_core.h>

#include <sstream>
#include <string>
#include <vector>

// The command run in the test's process, its standard output and error caught.
namespace rendertest
{
struct Run
{
    int status;
    std::string out, err;
};

inline Run render (const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    const int status = runRenderCommand (args, out, err, false);
    return { status, out.str(), err.str() };
}

inline std::string path (const juce::File& f) { return f.getFullPathName().toStdString(); }
}
