/*
 * Plays a region of the processor's source through its live chain in fixed blocks and returns two
 * channels with the latency cut off the front. At the track's own rate the source is copied
 * straight into the blocks; at another rate a local PlaybackSource converts a padded copy of the
 * region first. Both ways set the mode, switch the chain on and prepare the processor before
 * asking for its latency, and they leave it in that state.
 */
#include "processor/LivePreview.h"

#include "engine/IProcessor.h"
#include "engine/PlaybackSource.h"

#include <algorithm>
#include <cmath>

namespace
{
// A played block whose first sample is sample `at` of the result (negative: still the
// chain's latency), into the result.
void keepPlayed (const juce::AudioBuffer<float>& block, int at, juce::AudioBuffer<float>& result)
{
    // With a latency of 700, the block played at 512 has at = -188: its first 188 samples are
    // dropped and the other 324 land at the start of the result. A block wholly inside the latency
    // gives to <= from and copies nothing.
    const int from = std::max (0, -at), to = std::min (block.getNumSamples(), result.getNumSamples() - at);
    for (int c = 0; c < 2 && to > from; ++c)
        result.copyFrom (c, at + from, block, c, from, to - from);
}
}

juce::AudioBuffer<float> LivePreview::render (IProcessor& processor, int start, int end)
{
    const auto source = processor.sourceBuffer;
    const int length = source != nullptr ? source->getNumSamples() : 0;
    start = juce::jlimit (0, length, start);
    // Clamped against the already limited start, so the region is never negative; without a source
    // it is empty.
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
        // A region of 1000 samples fills 488 of the second block and none of the third. The silent
        // blocks after it push the chain's delayed output out.
        const int available = std::max (0, std::min (blockSize, regionLength - played));
        for (int c = 0; c < 2 && sourceChannels > 0; ++c)
            block.copyFrom (c, 0, *source, std::min (c, sourceChannels - 1), start + played, available);

        float* channels[] = { block.getWritePointer (0), block.getWritePointer (1) };
        processor.processBlock (nullptr, 0, channels, 2, blockSize);

        keepPlayed (block, played - latency, result);
    }
    return result;
}

juce::AudioBuffer<float> LivePreview::render (IProcessor& processor, int start, int end, double deviceRate)
{
    const double trackRate = processor.sourceSampleRate;
    if (deviceRate <= 0.0 || deviceRate == trackRate)
        return render (processor, start, end);

    const auto source = processor.sourceBuffer;
    const int length = source != nullptr ? source->getNumSamples() : 0;
    start = juce::jlimit (0, length, start);
    end = juce::jlimit (start, length, end);
    const int sourceChannels = source != nullptr ? source->getNumChannels() : 0;

    processor.mode = realtimeMode;
    processor.chainOn = true;
    processor.prepareToPlay (deviceRate);
    const int latency = processor.getLatencySamples();
    // One second of a 44100 Hz track becomes 48000 frames on a 48000 Hz device.
    const int resultLength = (int) std::llround ((end - start) * deviceRate / trackRate);

    // The region, then silence for as long as the chain's latency plays out: the player never
    // reaches the end, where it would start the track again.
    const int tail = (int) std::ceil ((latency + 2 * blockSize) * trackRate / deviceRate) + 64;
    // The tail counts samples at the track's rate: a latency of 1000 frames at 48000 Hz for a
    // 44100 Hz track takes ceil(2024 * 0.91875) + 64 = 1924.
    auto region = std::make_shared<juce::AudioBuffer<float>> (2, end - start + tail);
    region->clear();
    for (int c = 0; c < 2 && sourceChannels > 0; ++c)
        region->copyFrom (c, 0, *source, std::min (c, sourceChannels - 1), start, end - start);

    PlaybackSource player;
    player.prepare (deviceRate, blockSize);
    player.setSource (region, trackRate);
    player.playState = PlaybackSource::playing;

    juce::AudioBuffer<float> result (2, resultLength);
    result.clear();
    juce::AudioBuffer<float> block (2, blockSize);
    // The last block may run up to 511 frames past the end, which the two spare blocks in the tail
    // cover.
    for (int played = 0; played < resultLength + latency; played += blockSize)
    {
        float* channels[] = { block.getWritePointer (0), block.getWritePointer (1) };
        player.renderBlock (channels, 2, blockSize, deviceRate);
        processor.processBlock (nullptr, 0, channels, 2, blockSize);

        keepPlayed (block, played - latency, result);
    }
    return result;
}
