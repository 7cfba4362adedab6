/*
 * Times the DSP classes one at a time on a fixed block of noise. Each benchmark builds its block
 * and its processors before the timed loop, so set-up and filter design stay out of the figures.
 * The loop then feeds the same block again and again while the processors keep their state from
 * one iteration to the next. Afterwards reportStereoBlocks turns the iteration count into the
 * common figures, which makes the benchmarks comparable with each other.
 */
#include "dsp/Compressor.h"
#include "dsp/FIRFilter.h"
#include "dsp/Limiter.h"
#include "dsp/LoudnessMeter.h"

#include <benchmark/benchmark.h>

#include <random>

// Every benchmark handles one 512-sample block of 48 kHz stereo per iteration and reports samples
// per second (both channels counted) and how many times faster than real time that is.
namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockLength = 512;
    constexpr int channels = 2;

    // The fixed seed gives the same samples in every benchmark and every run, so differences in
    // time don't come from the input.
    juce::AudioBuffer<float> makeNoiseBlock()
    {
        juce::AudioBuffer<float> block (channels, blockLength);
        std::mt19937 random (1);
        std::uniform_real_distribution<float> level (-0.9f, 0.9f);
        for (int c = 0; c < channels; ++c)
            for (int n = 0; n < blockLength; ++n)
                block.setSample (c, n, level (random));
        return block;
    }

    // Call this after the timed loop, when the iteration count is final. It assumes that each
    // iteration handled one whole block on both channels.
    void reportStereoBlocks (benchmark::State& state)
    {
        state.SetItemsProcessed ((int64_t) state.iterations() * blockLength * channels);
        // The counter holds seconds of audio, and kIsRate divides it by the elapsed time. A block
        // lasts 512 / 48000 = 10.67 ms, so an iteration taking 0.1 ms reads about 107.
        state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations() * blockLength / rate,
                                                           benchmark::Counter::kIsRate);
    }
} // namespace

static void firScalar512 (benchmark::State& state)
{
    const auto block = makeNoiseBlock();
    // One filter per channel, because processSample carries history that the two channels must not
    // share.
    DSP::FIRFilter<float> filters[channels];
    for (auto& f : filters)
        f.designLowPass (512, rate, 1000.0);

    for (auto _ : state)
        for (int c = 0; c < channels; ++c)
        {
            const float* x = block.getReadPointer (c);
            float sum = 0.0f;
            for (int n = 0; n < blockLength; ++n)
                sum += filters[c].processSample (x[n]);
            // Using the sum of the outputs keeps the compiler from dropping the filtering as
            // unused work.
            benchmark::DoNotOptimize (sum);
        }
    reportStereoBlocks (state);
}
BENCHMARK (firScalar512);

// Four filters per channel in one pass (one per lane), as the realtime band splitter runs them.
static void firFourLane512 (benchmark::State& state)
{
    using Vector = juce::dsp::SIMDRegister<float>;
    const auto block = makeNoiseBlock();
    DSP::FIRFilter<Vector> filters[channels];
    for (auto& f : filters)
        f.designLowPass (512, rate, 1000.0);

    for (auto _ : state)
        for (int c = 0; c < channels; ++c)
        {
            const float* x = block.getReadPointer (c);
            Vector sum (0.0f);
            // The constructor copies the sample into every lane, so one call advances all the
            // lanes' filters. Items still count input samples, not lanes, so the rate compares
            // directly with firScalar512.
            for (int n = 0; n < blockLength; ++n)
                sum += filters[c].processSample (Vector (x[n]));
            benchmark::DoNotOptimize (sum);
        }
    reportStereoBlocks (state);
}
BENCHMARK (firFourLane512);

static void compressorProcess (benchmark::State& state)
{
    const auto block = makeNoiseBlock();
    DSP::Compressor<float> compressors[channels];
    for (auto& c : compressors)
        c.setup (rate, 1.0f, 100.0f, -12.0f, 3.0f, 0.5f);

    for (auto _ : state)
        for (int c = 0; c < channels; ++c)
        {
            const float* x = block.getReadPointer (c);
            float sum = 0.0f;
            for (int n = 0; n < blockLength; ++n)
                sum += compressors[c].process (x[n]);
            benchmark::DoNotOptimize (sum);
        }
    reportStereoBlocks (state);
}
BENCHMARK (compressorProcess);

static void limiterProcess (benchmark::State& state)
{
    const auto block = makeNoiseBlock();
    DSP::Limiter<float> limiters[channels];
    for (auto& l : limiters)
    {
        l.setup (rate, 50.0f, -0.3f, 1.0f);
        l.inputGain = 2.0f;
    }

    for (auto _ : state)
        for (int c = 0; c < channels; ++c)
        {
            const float* x = block.getReadPointer (c);
            float sum = 0.0f;
            for (int n = 0; n < blockLength; ++n)
                sum += limiters[c].process (x[n]);
            benchmark::DoNotOptimize (sum);
        }
    reportStereoBlocks (state);
}
BENCHMARK (limiterProcess);

static void loudnessMeterProcess (benchmark::State& state)
{
    const auto block = makeNoiseBlock();
    // A single meter takes both channels in one call, unlike the benchmarks above with one
    // processor per channel.
    DSP::LoudnessMeter meter;
    meter.prepare (rate, static_cast<int> (state.range (0)));

    for (auto _ : state)
    {
        meter.process (block);
        benchmark::DoNotOptimize (meter.momentary);
    }
    reportStereoBlocks (state);
}
// Runs twice, with 0 and then 20 as the second argument of prepare.
BENCHMARK (loudnessMeterProcess)->Arg (0)->Arg (20);

