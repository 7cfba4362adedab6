#include "dsp/GroupConvolver.h"

#include <benchmark/benchmark.h>

#include <random>

// The group filters on a stereo signal by FFT convolution, FFTW (range(2) 0) against JUCE's
// own FFT (1): range(0) taps, range(1) transform size; the figure is per stereo sample.
static void groupConvolution (benchmark::State& state)
{
    const int taps = (int) state.range (0), fftSize = (int) state.range (1);
    const auto engine = state.range (2) == 0 ? DSP::ComplexFft::Engine::fftw : DSP::ComplexFft::Engine::juce;
    DSP::GroupConvolver convolver;
    convolver.prepare (taps, fftSize, engine);
    std::array<std::vector<float>, 3> kernels;
    std::mt19937 random (2);
    std::uniform_real_distribution<float> dist (-0.01f, 0.01f);
    for (auto& k : kernels)
    {
        k.resize ((size_t) taps);
        for (auto& v : k)
            v = dist (random);
    }
    convolver.setFilters (kernels);

    const int n = 65536;
    std::vector<float> left ((size_t) n), right ((size_t) n), outs ((size_t) (6 * n));
    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] = dist (random);
        right[(size_t) i] = dist (random);
    }
    float* l[3] = { outs.data(), outs.data() + n, outs.data() + 2 * n };
    float* r[3] = { outs.data() + 3 * n, outs.data() + 4 * n, outs.data() + 5 * n };
    for (auto _ : state)
    {
        convolver.process (left.data(), right.data(), n, l, r);
        benchmark::DoNotOptimize (outs.data());
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (groupConvolution)
    ->ArgsProduct ({ { 512 }, { 1024, 2048 }, { 0, 1 } })
    ->ArgsProduct ({ { 1024 }, { 4096, 8192 }, { 0, 1 } })
    ->ArgsProduct ({ { 2048 }, { 8192, 16384 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
