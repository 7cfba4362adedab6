#pragma once

#include <juce_core/juce_core.h>

// Whether the path names a regular file, links followed: not a folder, a FIFO or a device,
// whose reading could block and whose replacing would remove something else.
bool isRegularFile (const juce::File& file);
