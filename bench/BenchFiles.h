/*
 * Writes a repeatable stereo test track into the temporary directory and hands back the file,
 * reusing one already there if it is long enough.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace bench
{
// A stereo 16-bit WAV of music-like content (two detuned tones and noise), made once per run.
inline juce::File makeTestWav (const juce::String& name, double seconds, double rate = 44100.0)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    const auto length = (juce::int64) (seconds * rate);
    // A 16-bit stereo frame takes 4 bytes, and the header makes a complete file larger than that:
    // 10 s at 44.1 kHz is 441000 frames, so over 1764000 bytes. Rate and content are not checked.
    if (file.existsAsFile() && file.getSize() > length * 4)
        return file;

    // JUCE's file stream appends to an existing file, so a short leftover has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 16, {}, 0));
    juce::AudioBuffer<float> block (2, 65536);
    juce::Random random (1234);
    for (juce::int64 done = 0; done < length;)
    {
        const int n = (int) std::min<juce::int64> (block.getNumSamples(), length - done);
        for (int i = 0; i < n; ++i)
        {
            const double t = (double) (done + i) / rate;
            const float v = (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                     + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 1234.5 * t));
            block.setSample (0, i, v + 0.05f * (random.nextFloat() - 0.5f));
            block.setSample (1, i, v * 0.9f + 0.05f * (random.nextFloat() - 0.5f));
        }
        writer->writeFromAudioSampleBuffer (block, 0, n);
        done += n;
    }
    return file;
}
}
