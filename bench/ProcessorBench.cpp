#include "BenchFiles.h"
#include "base/ControlTable.h"
#include "presets/FactoryPresets.h"
#include "processor/ProcessorTypeI.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
// The first factory preset at another quality.
void setQuickWin (float quality)
{
    auto values = getFactoryPresets().front().controls;
    values[qualitySlot] = quality;
    controlTable.setAll (values);
}
}

// Seconds to master a 3-minute 44.1 kHz stereo track, per quality step (64 to 2048 taps),
// with the fast evaluation (second argument 0) and the per-sample reference (1).
static void masterThreeMinutes (benchmark::State& state)
{
    const float quality = (float) state.range (0) / 4.0f;
    const bool reference = state.range (1) != 0;
    setQuickWin (quality);
    static const auto file = bench::makeTestWav ("tamberlo-bench-3min.wav", 180.0);
    ProcessorTypeI loader;
    loader.loadFile (file.getFullPathName());

    for (auto _ : state)
    {
        ProcessorTypeI p;
        p.referenceEvaluation = reference;
        p.sourceBuffer = loader.sourceBuffer;
        p.numChannels = loader.numChannels;
        p.numSamples = loader.numSamples;
        p.sourceSampleRate = loader.sourceSampleRate;
        p.nearPeakLevel = loader.nearPeakLevel.load();
        p.normaliseGain = loader.normaliseGain.load();
        p.processedSampleRate = 0.0;
        p.process();
        benchmark::DoNotOptimize (p.processedBuffer->getSample (0, 1000));
    }
    state.counters["taps"] = ProcessorTypeI::tapsForQuality (quality);
    state.counters["x_realtime"] = benchmark::Counter (180.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (masterThreeMinutes)
    ->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 0 } })
    ->Args ({ 3, 1 })
    ->Args ({ 4, 1 })
    ->Unit (benchmark::kSecond)
    ->Iterations (1)
    ->UseRealTime();

// The realtime chain on one 48 kHz stereo block of range(0) samples, fast (range(1) 0) or the
// per-sample reference (1); block_fraction is the share of the block's own duration that
// processing it takes.
static void realtimeBlock (benchmark::State& state)
{
    const int size = (int) state.range (0);
    setQuickWin (0.8f);
    ProcessorTypeI p;
    p.referenceEvaluation = state.range (1) != 0;
    p.nearPeakLevel = 0.9f;
    p.normaliseGain = 1.0f;
    p.prepareToPlay (48000.0);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> left ((size_t) size), right ((size_t) size);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (size_t i = 0; i < (size_t) size; ++i)
        {
            left[i] = dist (random);
            right[i] = dist (random);
        }
        float* channels[2] = { left.data(), right.data() };
        state.ResumeTiming();
        p.processBlock (nullptr, 0, channels, 2, size);
    }
    state.SetItemsProcessed (state.iterations() * size);
    state.counters["block_fraction"] = benchmark::Counter (size / 48000.0 * (double) state.iterations(),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (realtimeBlock)->ArgsProduct ({ { 512, 64 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
