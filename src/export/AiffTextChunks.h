#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The text chunks of an AIFF file: NAME (title), AUTH (author), ANNO (a comment) and "(c) "
// (copyright), which
// TagLib's AIFF file neither reads nor writes (it keeps an ID3 chunk only). Every size is
// checked against the file before anything is read; a text chunk is at most maxTextBytes.
struct AiffTextChunks
{
    juce::String name, author, annotation, copyright;

    static constexpr juce::int64 maxTextBytes = 1 << 16;

    // The file's text chunks (the first of each kind); nothing when the file is not an AIFF
    // whose chunks fit inside it.
    static std::optional<AiffTextChunks> read (const juce::File& file);

    // Replaces the file's text chunks with these (an empty text: no chunk), at the end of the
    // file, and corrects the FORM size. False when the file is not a sound AIFF or cannot be written.
    bool writeTo (const juce::File& file) const;
};
