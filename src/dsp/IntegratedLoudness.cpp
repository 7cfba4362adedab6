/*
 * Measures one stretch of a buffer by feeding it to a fresh LoudnessMeter in blocks of up to 4096
 * samples and reading the gated result at the end.
 */
#include "dsp/IntegratedLoudness.h"

#include "dsp/LoudnessMeter.h"

#include <algorithm>
#include <memory>

namespace DSP
{
float integratedLoudness (const juce::AudioBuffer<float>& buffer, int start, int length, double sampleRate)
{
    const int sourceChannels = std::min (2, buffer.getNumChannels());
    start = juce::jlimit (0, buffer.getNumSamples(), start);
    // The start is clamped first because the longest length depends on it: in 1000 samples, start
    // 900 and length 500 leave 100.
    length = juce::jlimit (0, buffer.getNumSamples() - start, length);
    if (sourceChannels == 0 || length == 0 || sampleRate <= 0.0)
        return -300.0f;

    // 100 ms sub-blocks: a gating block of 400 ms every 100 ms, as BS.1770 gates.
    auto meter = std::make_unique<LoudnessMeter>();
    meter->prepare (sampleRate, 0);
    constexpr int blockSize = 4096;
    float* pointers[2] = {};
    for (int from = start; from < start + length; from += blockSize)
    {
        const int n = std::min (blockSize, start + length - from);
        // The cast only satisfies the AudioBuffer constructor; the meter copies the samples and
        // does not write to them.
        for (int c = 0; c < 2; ++c)
            pointers[c] = const_cast<float*> (buffer.getReadPointer (std::min (c, sourceChannels - 1))) + from;
        const juce::AudioBuffer<float> block (pointers, 2, n);
        meter->process (block);
    }
    return meter->integrated;
}
}
