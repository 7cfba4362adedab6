#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>

namespace testaudio
{
// A folder under the temporary directory that is removed with the object.
struct TempFolder
{
    TempFolder() : folder (juce::File::createTempFile ("tamberlo-test"))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::File folder;
};

inline juce::AudioBuffer<float> sine (int channels, int length, double rate, double frequency, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate + c));
    return buffer;
}

// Writes a buffer with JUCE's writer for the format matching the file's extension.
inline bool writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
        return false;
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// Frequency of a periodic signal from its rising zero crossings.
inline double measureFrequency (const float* samples, int length, double rate)
{
    int first = -1, last = -1, crossings = 0;
    for (int i = 1; i < length; ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}
}
