#pragma once

#include "base/TemporaryFileGuard.h"

#include <juce_core/juce_core.h>

#include <functional>

// A new version of a file, written beside it under a temporary name of its own and renamed over
// it in one step once complete: the target is, at every moment, either the old whole file or the
// new whole one. Until commit() the temporary file is removed when this object goes, and by the
// termination-signal handler if the process is interrupted meanwhile.
class AtomicFileReplacement
{
public:
    enum class Naming
    {
        visible, // <name>.<unique>.tmp, which a later run can recognise and remove
        hidden   // .<name>.<unique>.tmp, out of sight in a folder the user browses
    };

    explicit AtomicFileReplacement (const juce::File& target, Naming naming = Naming::visible);
    ~AtomicFileReplacement();

    // Where the new version is written; the caller closes (and so flushes) it before commit().
    const juce::File& getTemporaryFile() const noexcept { return temporary; }

    // Renames the temporary file over the target and makes the new name durable. On failure the
    // temporary file is removed and the target stays as it was.
    bool commit();

    // Leaves the temporary file behind, as a crash would; for tests of what follows a crash.
    void abandon() noexcept { finished = true; }

private:
    juce::File target, temporary;
    TemporaryFileGuard guard;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE (AtomicFileReplacement)
};

// The points at which writing a file can be cut short; each is reached before its step runs.
enum class FileWriteStep
{
    createTemporary,
    writeFirstHalf,
    writeSecondHalf,
    flush,
    close,
    replace
};

// Called before each step; returning false stops the write right there, as if the program had
// died (nothing is cleaned up). Lets tests cut a write short at every point.
using FileWriteHook = std::function<bool (FileWriteStep)>;

// Replaces target's content with the given bytes through an AtomicFileReplacement, checking that
// every byte reached the disk before the rename. Returns whether target now holds the new bytes;
// on failure the temporary file is removed and, when why is given, it says what went wrong
// ("Permission denied", "the disk is full...").
bool writeFileAtomically (const juce::File& target, const void* data, size_t numBytes,
                          const FileWriteHook& hook = {}, juce::String* why = nullptr);
