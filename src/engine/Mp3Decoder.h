#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// MPEG audio (Layer I, II and III; MPEG-1, 2 and 2.5; free format, VBR) through libmpg123, as
// players read it: the encoder's delay and padding that a LAME/Xing header records are taken
// out, so the track lines up with the file it was encoded from. A damaged stream is decoded as
// far as it goes. The stream is read through the given InputStream, which must outlive this.
class Mp3Decoder
{
public:
    explicit Mp3Decoder (juce::InputStream& stream);
    ~Mp3Decoder();

    // Why the stream cannot be decoded; empty when it can.
    const juce::String& error() const noexcept { return why; }
    int numChannels() const noexcept { return channels; }
    double sampleRate() const noexcept { return rate; }
    // The length the stream's header gives (after the gapless trim), or an estimate from the
    // file's size when there is none; 0 when unknown.
    juce::int64 expectedFrames() const noexcept { return expected; }
    // Whether expectedFrames() comes from a header (a LAME/Xing/VBRI frame count), not a guess.
    bool lengthFromHeader() const noexcept { return exactLength; }

    // Decodes up to maxFrames frames into the first channels of dest (at least maxFrames long)
    // from its start. Returns the frames decoded: 0 at the end of the stream or where it breaks.
    int read (juce::AudioBuffer<float>& dest, int maxFrames);

private:
    struct Handle;
    // The stream as the decoder reads it; freed after the decoder.
    std::unique_ptr<struct Mp3Source> source;
    std::unique_ptr<Handle> handle;
    juce::String why;
    int channels = 0;
    double rate = 0.0;
    juce::int64 expected = 0;
    bool exactLength = false, ended = false;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (Mp3Decoder)
};
