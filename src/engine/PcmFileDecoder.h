#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>

// Uncompressed WAV (RIFF and RF64) and AIFF/AIFC, read without JUCE's readers: every header
// field is checked against the file's real size before it is used, so a damaged or hostile
// header can neither divide by zero, spin, nor make the loader reserve more than the file holds.
// Integer samples of any width in a 1 to 4-byte container (12-bit in 16, 20-bit in 24...) and
// 32 or 64-bit float; the values are those JUCE's readers give for the layouts both read.
class PcmFileDecoder
{
public:
    static constexpr int maxChannels = 64;
    static constexpr double minSampleRate = 8000.0, maxSampleRate = 768000.0;

    struct Layout
    {
        juce::String error;        // why the file cannot be read; empty when it can
        juce::int64 dataStart = 0;
        juce::int64 numFrames = 0; // what the file really holds, however long the header says
        int numChannels = 0;
        int bitsPerSample = 0;     // significant bits
        int bytesPerSample = 0;    // container: 1, 2, 3, 4, or 8 for 64-bit float
        bool isFloat = false;
        bool bigEndian = false;
        bool unsignedBytes = false; // 8-bit WAV, AIFF-C 'raw '
        double sampleRate = 0.0;

        bool isValid() const { return error.isEmpty(); }
    };

    // Whether the stream starts like a file this decoder takes (RIFF/RF64 WAVE, FORM AIFF/AIFC).
    static bool recognises (juce::InputStream& stream);

    static Layout findLayout (juce::InputStream& stream);

    // Fills the first numFrames frames of dest (numChannels channels, at least numFrames long)
    // and calls pieceDone (start, count) after each piece. False when the file ends early.
    static bool decode (juce::InputStream& stream, const Layout& layout, juce::AudioBuffer<float>& dest, int numFrames,
                        const std::function<void (int, int)>& pieceDone);
};
