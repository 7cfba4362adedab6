#pragma once

#include <juce_core/juce_core.h>

// Temporary files a write is filling: when SIGINT, SIGTERM or SIGHUP ends the process, the
// handler removes them before the process dies, so an interrupted save leaves nothing behind.
// A fixed set of slots, filled and cleared by the writers; the handler only calls unlink().
class TemporaryFileGuard
{
public:
    // Registers the file for the guard's lifetime.
    explicit TemporaryFileGuard (const juce::File& temporary);
    ~TemporaryFileGuard();

    // Installs the handlers (once per process); the signal's default action follows.
    static void removeOnTerminationSignals();

private:
    int slot = -1;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFileGuard)
};
