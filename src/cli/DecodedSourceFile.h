#pragma once

#include "base/TemporaryFileGuard.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// A compressed source (FLAC, Ogg Vorbis, MP3) decoded once, piece by piece, into a hidden
// 32-bit float WAV beside a given file, with the loader's checks and the loader's frames bit
// for bit; the streaming render then reads it as any WAV. Its decoded length is only known at
// the end, so the memory stays that of one piece however long the track. The file is removed
// with the object, and by the termination signals' handler while it exists.
class DecodedSourceFile
{
public:
    // progress hears the fraction of the promised frames decoded so far.
    DecodedSourceFile (const juce::File& input, const juce::File& beside,
                       const std::function<void (float fraction)>& progress = {});
    ~DecodedSourceFile();

    // Why the source could not be decoded (the loader's words) or written; empty when file() is ready.
    const juce::String& error() const noexcept { return why; }
    // The error is the temporary file's (disk full, no room beside the output), not the source's.
    bool isWriteError() const noexcept { return writeFailed; }
    const juce::File& file() const noexcept { return temporary.getFile(); }
    // One line when the source ends before the length its header gives (what is there is
    // decoded); empty otherwise.
    const juce::String& notice() const noexcept { return shortfall; }

private:
    juce::String decode (const juce::File& input, const std::function<void (float)>& progress);

    juce::TemporaryFile temporary;
    TemporaryFileGuard guard;
    juce::String why, shortfall;
    bool writeFailed = false;

    JUCE_DECLARE_NON_COPYABLE (DecodedSourceFile)
};
