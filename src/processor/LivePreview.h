#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class IProcessor;

// What the live chain plays for a track, rendered off-line so it can be measured: the player's
// blocks of 512 samples at the track's own rate (the first source channel on both sides of a
// mono track, full volume), the processor prepared as for a device at that rate, the chain on.
// The processor must hold the loaded track. Blocks run straight on from start to end and on
// through the chain's latency; the result drops that latency, so it lines up with the source.
namespace LivePreview
{
constexpr int blockSize = 512;

// Samples [start, end) of the processor's source; two channels.
juce::AudioBuffer<float> render (IProcessor& processor, int start, int end);

// The same on a device running at deviceRate: the player converts the track to that rate as it
// does for a device (PlaybackSource, its blocks of 512 device frames), the chain runs at it, and
// the result is round((end - start) * deviceRate / track rate) frames at deviceRate, aligned
// with the source. At the track's own rate (or 0) it is render() above.
juce::AudioBuffer<float> render (IProcessor& processor, int start, int end, double deviceRate);
}
