#include "engine/PlaybackSource.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

// The player's conversion to a 48 kHz device: one 512-frame device block per iteration from a
// stereo track at another rate. share_of_block_pct is the time it takes as a share of the
// block's 10.7 ms (keep it under 1 %).
static void playerConversionTo48k (benchmark::State& state)
{
    constexpr double deviceRate = 48000.0;
    constexpr int block = 512;
    const double trackRate = (double) state.range (0);

    const int length = (int) (trackRate * 4.0);
    auto track = std::make_shared<juce::AudioBuffer<float>> (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            track->setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (440.0 + 100.0 * c) * i / trackRate));

    PlaybackSource player;
    player.prepare (deviceRate, block);
    player.setSource (track, trackRate);
    player.playState = PlaybackSource::playing;

    juce::AudioBuffer<float> out (2, block);
    for (auto _ : state)
    {
        player.renderBlock (out.getArrayOfWritePointers(), 2, block, deviceRate);
        benchmark::DoNotOptimize (out.getReadPointer (0)[block - 1]);
    }
    const double blockSeconds = block / deviceRate;
    state.counters["share_of_block_pct"] = benchmark::Counter ((double) state.iterations() * blockSeconds / 100.0,
                                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (playerConversionTo48k)->Arg (44100)->Arg (88200)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);
