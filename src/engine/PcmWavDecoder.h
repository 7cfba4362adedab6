#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

// A direct path for the commonest files, plain little-endian PCM WAV (16 or 24-bit integer,
// 32-bit float): the bytes are converted straight into the channels, a piece at a time, with
// the same values JUCE's reader gives. Anything else goes through JUCE's readers.
class PcmWavDecoder
{
public:
    struct Layout
    {
        juce::int64 dataStart = 0;
        juce::int64 numFrames = 0; // what the file really holds, however long the header says
        int numChannels = 0;
        int bitsPerSample = 0;
        bool isFloat = false;
    };

    static std::optional<Layout> findLayout (juce::InputStream& stream);

    // Fills the first numFrames frames of dest (numChannels channels, at least numFrames long)
    // and calls pieceDone (start, count) after each piece. False when the file ends early.
    static bool decode (juce::InputStream& stream, const Layout& layout, juce::AudioBuffer<float>& dest, int numFrames,
                        const std::function<void (int, int)>& pieceDone);
};
