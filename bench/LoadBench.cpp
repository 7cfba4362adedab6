#include "BenchFiles.h"
#include "engine/IProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

// Loading plus level analysis of a 10-minute 44.1 kHz 16-bit stereo WAV, beside the time
// ffmpeg takes to decode the same file (when ffmpeg is installed).
static void loadTenMinuteWav (benchmark::State& state)
{
    const auto file = bench::makeTestWav ("tamberlo-bench-10min.wav", 600.0);
    for (auto _ : state)
    {
        IProcessor processor;
        processor.loadFile (file.getFullPathName());
        benchmark::DoNotOptimize (processor.nearPeakLevel.load());
    }

    const auto start = std::chrono::steady_clock::now();
    const auto command = "ffmpeg -v quiet -i '" + file.getFullPathName().toStdString() + "' -f null - >/dev/null 2>&1";
    if (std::system (command.c_str()) == 0)
    {
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.counters["ffmpeg_s"] = seconds;
    }
}
BENCHMARK (loadTenMinuteWav)->Unit (benchmark::kMillisecond)->Iterations (3);
