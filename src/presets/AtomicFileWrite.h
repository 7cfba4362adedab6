#pragma once

#include <juce_core/juce_core.h>

#include <functional>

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

// Replaces target's content with the given bytes so that target is, at every moment, either the
// old complete file or the new complete one: the bytes go to a new file in the same folder,
// which is flushed to disk and renamed over target only when it holds all of them.
// Returns whether target now holds the new bytes; on failure the temporary file is removed
// and, when why is given, it says what went wrong ("Permission denied", "the disk is full...").
bool writeFileAtomically (const juce::File& target, const void* data, size_t numBytes,
                          const FileWriteHook& hook = {}, juce::String* why = nullptr);
