#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// 32-bit float AIFF (AIFF-C, compression type "fl32", big-endian samples), which JUCE's AIFF
// writer does not write. Takes the samples as floats through writeFromFloatArrays; the sizes in
// the header are filled in when the writer goes. AIFF sizes are 32-bit: a write that would take
// the sound data past 4 GB fails and leaves the file as it was before that write.
class AiffFloatWriter : public juce::AudioFormatWriter
{
public:
    // Takes ownership of out (as JUCE's writers do) and writes the header at once.
    AiffFloatWriter (juce::OutputStream* out, double sampleRate, unsigned int numChannels);
    ~AiffFloatWriter() override;

    // samples are float channels (isFloatingPoint() is true).
    bool write (const int** samples, int numSamples) override;

    static constexpr juce::uint64 maxDataBytes = 0xfff00000u;

private:
    void writeHeader();

    juce::int64 headerPosition = 0;
    juce::uint64 frames = 0;
    juce::HeapBlock<char> block;
    size_t blockBytes = 0;
    bool failed = false;
};
