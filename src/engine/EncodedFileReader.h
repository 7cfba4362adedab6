#pragma once

#include "engine/EncodedFileCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

// A compressed file (FLAC, Ogg Vorbis, MPEG audio) opened through JUCE's readers once its
// header has passed the checks, so that neither the loader nor the command ever trusts a length,
// a channel count or a rate the data cannot back. Read piece by piece, start to end.
class EncodedFileReader
{
public:
    // Frames per read: big enough for the decoders to run at full speed, small enough to stay
    // in the cache while the piece is analysed.
    static constexpr int pieceFrames = 1 << 15;

    explicit EncodedFileReader (std::unique_ptr<juce::FileInputStream> stream);
    // The file itself: a regular, non-empty file, with at least one frame and no more than a
    // buffer can hold.
    explicit EncodedFileReader (const juce::File& file);
    ~EncodedFileReader();

    // The stream of a regular file that is not empty, or null with why set: a FIFO or a device
    // would block a decoder or feed it for ever.
    static std::unique_ptr<juce::FileInputStream> openRegularFile (const juce::File& file, juce::String& why);

    // Why the file cannot be decoded; empty when it can.
    const juce::String& error() const noexcept { return why; }
    int numChannels() const noexcept { return channels; }
    double sampleRate() const noexcept { return rate; }
    // What the header promises, capped by what the data can hold; the stream may end sooner.
    juce::int64 numFrames() const noexcept { return frames; }

    // Decodes the stream from its start, up to numFrames(), a piece of at most pieceFrames at a
    // time, and hands each piece to pieceDone; false from pieceDone stops there. Returns the
    // frames decoded (fewer when the stream ends sooner), or -1 when not even the first piece
    // could be decoded.
    using PieceDone = std::function<bool (const juce::AudioBuffer<float>& piece, int numFrames)>;
    juce::int64 decode (const PieceDone& pieceDone);

private:
    void open (std::unique_ptr<juce::FileInputStream> stream);

    std::unique_ptr<juce::AudioFormat> format;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String why;
    int channels = 0;
    double rate = 0.0;
    juce::int64 frames = 0;

    JUCE_DECLARE_NON_COPYABLE (EncodedFileReader)
};
