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

// Drum hits of noise (top octaves damped, as recorded drums are) four times a second over a
// chord with a bright partial: a mastering chain drives it into its ceiling as it does music.
inline juce::AudioBuffer<float> drumsAndChord (int length, double rate, unsigned seed)
{
    constexpr double pi = juce::MathConstants<double>::pi;
    juce::Random random ((juce::int64) seed);
    auto noise = [&random] { return 2.0 * random.nextDouble() - 1.0; };
    const double damping = std::exp (-2.0 * pi * 4000.0 / rate);
    double hitLeft = 0.0, hitRight = 0.0;
    juce::AudioBuffer<float> b (2, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double fade = std::min (1.0, std::min (t, (length - 1 - i) / rate) / 0.01);
        const double hit = std::exp (-std::fmod (t, 0.25) / 0.04);
        const double chord = 0.3 * std::sin (2 * pi * 110 * t) + 0.15 * std::sin (2 * pi * 277.2 * t) + 0.1 * std::sin (2 * pi * 3520 * t);
        hitLeft = damping * hitLeft + (1.0 - damping) * 1.7 * noise();
        hitRight = damping * hitRight + (1.0 - damping) * 1.7 * noise();
        b.setSample (0, i, (float) (0.6 * fade * (chord + 2.0 * hit * hitLeft)));
        b.setSample (1, i, (float) (0.6 * fade * (chord + 2.0 * hit * hitRight)));
    }
    return b;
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
