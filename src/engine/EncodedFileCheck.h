#pragma once

#include <juce_core/juce_core.h>

#include <limits>

// Header checks for the compressed formats, whose decoders trust their headers: a damaged
// FLAC STREAMINFO or a length of billions of samples is refused or capped here, before any
// decoder sizes a buffer from it.
class EncodedFileCheck
{
public:
    struct Verdict
    {
        juce::String error;  // why the file is refused; empty when it may be decoded
        juce::int64 maxFrames = std::numeric_limits<juce::int64>::max(); // the most the data can hold
        juce::int64 declaredFrames = 0; // the header's own sample count; 0 when it gives none

        bool isValid() const { return error.isEmpty(); }
    };

    // The bytes of an ID3v2 tag at the start (0 without one): taggers put them before FLAC too.
    static juce::int64 id3v2Length (juce::InputStream& stream);
    // "fLaC", after an optional ID3v2 tag.
    static bool isFlac (juce::InputStream& stream);
    static Verdict checkFlac (juce::InputStream& stream);
    // MP3 and the other MPEG audio layers (free format too), after an optional ID3v2 tag.
    static Verdict checkMpeg (juce::InputStream& stream);
    // Ogg Vorbis needs no header check of its own; its length is bounded by the file size.
    static Verdict checkOgg (juce::InputStream& stream);
};
