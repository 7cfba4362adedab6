#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// FLAC through libFLAC, read front to back. Unlike a reader that answers every request up to
// the header's length, it says where the stream really ends, so a cut file is not padded with
// silence. An ID3v2 tag in front is skipped. The stream must outlive this.
class FlacDecoder
{
public:
    explicit FlacDecoder (juce::InputStream& stream);
    ~FlacDecoder();

    // Why the stream cannot be decoded; empty when it can.
    const juce::String& error() const noexcept { return why; }
    int numChannels() const noexcept { return channels; }
    double sampleRate() const noexcept { return rate; }
    // The stream information's sample count; 0 when it gives none.
    juce::int64 declaredFrames() const noexcept { return declared; }

    // Decodes up to maxFrames frames into the first channels of dest (at least maxFrames long).
    // Returns the frames decoded: 0 at the end of the stream or where it breaks.
    int read (juce::AudioBuffer<float>& dest, int maxFrames);

private:
    struct Callbacks;
    friend struct Callbacks;

    juce::InputStream& input;
    void* decoder = nullptr;
    juce::String why;
    int channels = 0, bits = 0;
    double rate = 0.0;
    juce::int64 declared = 0, delivered = 0;
    juce::AudioBuffer<float> reservoir; // the last decoded block
    int reservoirStart = 0, reservoirEnd = 0;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE (FlacDecoder)
};
