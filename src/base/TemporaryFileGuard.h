#pragma once

#include <juce_core/juce_core.h>

// Temporary files a write is filling: when SIGINT, SIGTERM or SIGHUP ends the process, the
// handler removes them before the process dies, so an interrupted save leaves nothing behind.
// Any number at once: each guard takes a record from a list that only grows (records are reused,
// never freed), so the handler walks it without locks or allocation and only calls unlink().
class TemporaryFileGuard
{
public:
    // Registers the file for the guard's lifetime.
    explicit TemporaryFileGuard (const juce::File& temporary);
    // The same for a path of bytes, which may be no UTF-8 text.
    explicit TemporaryFileGuard (const std::string& path);
    ~TemporaryFileGuard();

    // Installs the handlers (once per process); the signal's default action follows.
    static void removeOnTerminationSignals();

    struct Record; // one registered path; opaque outside the guard

private:
    Record* record = nullptr;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFileGuard)
};
