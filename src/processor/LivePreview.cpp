#include "processor/LivePreview.h"

#include "engine/IProcessor.h"

#include <algorithm>

juce::AudioBuffer<float> LivePreview::render (IProcessor& processor, int start, int end)
{
    const auto source = processor.sourceBuffer;
    const int length = source != nullptr ? source->getNumSamples() : 0;
    start = juce::jlimit (0, length, start);
    end = juce::jlimit (start, length, end);
    const int sourceChannels = source != nullptr ? source->getNumChannels() : 0;

    processor.mode = realtimeMode;
    processor.chainOn = true;
    processor.prepareToPlay (processor.sourceSampleRate);
    const int latency = processor.getLatencySamples();

    const int regionLength = end - start;
    juce::AudioBuffer<float> result (2, regionLength);
    result.clear();
    juce::AudioBuffer<float> block (2, blockSize);

    // Stream position p (from the region's start) comes out at p + latency.
    for (int played = 0; played < regionLength + latency; played += blockSize)
    {
        block.clear();
        const int available = std::max (0, std::min (blockSize, regionLength - played));
        for (int c = 0; c < 2 && sourceChannels > 0; ++c)
            block.copyFrom (c, 0, *source, std::min (c, sourceChannels - 1), start + played, available);

        float* channels[] = { block.getWritePointer (0), block.getWritePointer (1) };
        processor.processBlock (nullptr, 0, channels, 2, blockSize);

        for (int k = 0; k < blockSize; ++k)
        {
            const int at = played + k - latency;
            if (at >= 0 && at < regionLength)
                for (int c = 0; c < 2; ++c)
                    result.setSample (c, at, block.getSample (c, k));
        }
    }
    return result;
}
