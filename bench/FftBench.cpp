/*
 * Compares two ways of doing the same work, first for transforms and then for filters. In both
 * benchmarks the second range argument picks the implementation, and only the chosen one is
 * prepared and run. Seeded noise supplies the input, and for the filters the kernels too.
 */
#include "dsp/GroupConvolver.h"
#include "dsp/GroupFir.h"
#include "dsp/RealFft.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <random>

// One real forward and one inverse transform of range(0) points: FFTW (range(1) 0) against
// JUCE's dsp::FFT with the engine it picks on this build (1).
static void realTransformPair (benchmark::State& state)
{
    const int size = (int) state.range (0);
    std::mt19937 random (2);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    if (state.range (1) == 0)
    {
        DSP::RealFft fft (size);
        for (auto _ : state)
        {
            // The input shares its buffer with the result, so it is refilled on each pass. The
            // refill is timed too, but the JUCE branch does the same, so both figures carry that
            // cost.
            for (int i = 0; i < size; ++i)
                fft.time()[i] = dist (random);
            fft.forward();
            fft.inverse();
            benchmark::DoNotOptimize (fft.time()[0]);
        }
    }
    else
    {
        // Finds the smallest power of two that holds size: 4096 gives order 12. Sizes must be
        // powers of two, since 1500 would give a 2048-point transform and overrun the buffer
        // below.
        int order = 0;
        while ((1 << order) < size)
            ++order;
        juce::dsp::FFT fft (order);
        // JUCE's real-only transforms work in place and need room for twice as many floats as
        // there are points.
        std::vector<float> data ((size_t) (2 * size));
        for (auto _ : state)
        {
            for (int i = 0; i < size; ++i)
                data[(size_t) i] = dist (random);
            fft.performRealOnlyForwardTransform (data.data());
            fft.performRealOnlyInverseTransform (data.data());
            benchmark::DoNotOptimize (data[0]);
        }
    }
}
BENCHMARK (realTransformPair)->ArgsProduct ({ { 1024, 4096, 8192 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);

// The three group filters on a stereo signal: range(0) taps, by FFT (range(1) 1) or directly
// (0); items are stereo samples.
static void groupFilters (benchmark::State& state)
{
    const int taps = (int) state.range (0);
    const bool fft = state.range (1) != 0;
    std::array<std::vector<float>, 3> kernels;
    std::mt19937 random (2);
    std::uniform_real_distribution<float> dist (-0.01f, 0.01f);
    for (auto& k : kernels)
    {
        k.resize ((size_t) taps);
        for (auto& v : k)
            v = dist (random);
    }
    DSP::GroupConvolver convolver;
    DSP::GroupFir fir;
    const int n = 4096;
    if (fft)
    {
        // Doubles from 4096 until the transform spans at least four kernel lengths: 512 and 1024
        // taps stay at 4096, while 2048 taps need 8192.
        int size = 4096;
        while (size < 4 * taps)
            size *= 2;
        convolver.prepare (taps, size);
        convolver.setFilters (kernels);
    }
    else
    {
        fir.prepare (taps, n);
        fir.setFilters (kernels);
    }

    std::vector<float> left ((size_t) n), right ((size_t) n), outs ((size_t) (6 * n));
    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] = dist (random);
        right[(size_t) i] = dist (random);
    }
    // The six outputs lie end to end in outs, the three left groups first: l starts at 0, 4096 and
    // 8192, r at 12288, 16384 and 20480.
    float* l[3] = { outs.data(), outs.data() + n, outs.data() + 2 * n };
    float* r[3] = { outs.data() + 3 * n, outs.data() + 4 * n, outs.data() + 5 * n };
    for (auto _ : state)
    {
        if (fft)
            convolver.process (left.data(), right.data(), n, l, r);
        else
            fir.process (left.data(), right.data(), n, l, r);
        benchmark::DoNotOptimize (outs.data());
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (groupFilters)->ArgsProduct ({ { 512, 1024, 2048 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
