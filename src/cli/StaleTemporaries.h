#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Hidden files a render leaves beside its output while it runs (the decoded source, the chain's
// floats, the master being written, the output's reservation). A run killed outright (SIGKILL, a
// crash) leaves them behind; a later render into the same folder removes those that are clearly
// abandoned.
namespace StaleTemporaries
{
// Whether name (bytes, which need not be UTF-8 text) is one of the render's own temporary names.
bool isRenderTemporaryName (const std::string& name);

// Removes, in folder, the regular files of those names that belong to this user and have not
// been written for maxAgeSeconds (a reservation only when no running render holds it). Returns
// how many were removed.
int remove (const juce::File& folder, juce::int64 maxAgeSeconds = 3600);
}
