#pragma once

#include "engine/EncodedFileCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

class FlacDecoder;
class Mp3Decoder;

// A compressed file (FLAC, Ogg Vorbis, MPEG audio) opened once its header has passed the checks,
// so that neither the loader nor the command ever trusts a length, a channel count or a rate the
// data cannot back. FLAC goes through libFLAC, MPEG audio through libmpg123 (gapless), Ogg
// Vorbis through JUCE's reader. Read piece by piece, start to end, for as long as the data
// lasts: a header's length is a promise, not a size to fill.
class EncodedFileReader
{
public:
    // Frames per read: big enough for the decoders to run at full speed, small enough to stay
    // in the cache while the piece is analysed.
    static constexpr int pieceFrames = 1 << 15;

    explicit EncodedFileReader (std::unique_ptr<juce::FileInputStream> stream);
    // The file itself: a regular, non-empty file whose header promises no more than a buffer
    // can hold.
    explicit EncodedFileReader (const juce::File& file);
    ~EncodedFileReader();

    // The stream of a regular file that is not empty, or null with why set: a FIFO or a device
    // would block a decoder or feed it for ever.
    static std::unique_ptr<juce::FileInputStream> openRegularFile (const juce::File& file, juce::String& why);

    // Why the file cannot be decoded; empty when it can.
    const juce::String& error() const noexcept { return why; }
    int numChannels() const noexcept { return channels; }
    double sampleRate() const noexcept { return rate; }
    // What the header promises (or, for MPEG audio without one, what the file's size suggests),
    // capped by what the data can hold; the stream may end sooner or, without a header's
    // length, later. 0 when nothing is known.
    juce::int64 numFrames() const noexcept { return frames; }
    // Whether numFrames() is a promise the data can keep, so that a budget may be checked on it
    // before decoding; a header claiming more than its data can hold is not believed.
    bool lengthIsCredible() const noexcept { return credible; }

    // Decodes the stream from its start, a piece of at most pieceFrames at a time, until it
    // ends (or reaches what the data can hold), and hands each piece to pieceDone; false from
    // pieceDone stops there. Returns the frames decoded, or -1 when not one could be.
    using PieceDone = std::function<bool (const juce::AudioBuffer<float>& piece, int numFrames)>;
    juce::int64 decode (const PieceDone& pieceDone);

    // After decode: one line saying the file ends before the length its header gives, or
    // empty when it does not.
    juce::String shortfall (juce::int64 decodedFrames) const;

private:
    void open (std::unique_ptr<juce::FileInputStream> stream);

    std::unique_ptr<juce::FileInputStream> input;
    std::unique_ptr<FlacDecoder> flac;
    std::unique_ptr<Mp3Decoder> mpeg;
    std::unique_ptr<juce::AudioFormat> format;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String why;
    int channels = 0;
    double rate = 0.0;
    juce::int64 frames = 0, limit = 0, promised = 0;
    bool credible = true;

    JUCE_DECLARE_NON_COPYABLE (EncodedFileReader)
};
