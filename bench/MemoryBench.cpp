#include "BenchFiles.h"
#include "base/ControlTable.h"
#include "engine/BackgroundJob.h"
#include "export/AudioExportWriter.h"
#include "presets/FactoryPresets.h"
#include "processor/ProcessorTypeI.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>
#include <string>

namespace
{
// Resident memory now, and the highest since the last reset, from the kernel's own count.
long long residentKb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::stoll (line.substr (std::string (field).size()));
    return -1;
}

void resetPeakResident()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}
}

// The program's memory for a 20-minute stereo track at range(0) Hz mastered at range(1) Hz
// (range(2) 1: with a -6 LUFS target under a -6 dB ceiling, which takes the search's renders): load, process and save, each a background job as the
// program runs them. peak_copies is the rise of resident memory above the level before the
// load, in copies of source + master as floats: about 1 when nothing else grows with the length.
static void programMemoryTwentyMinutes (benchmark::State& state)
{
    const double sourceRate = (double) state.range (0), masterRate = (double) state.range (1);
    const bool target = state.range (2) != 0;
    const auto file = bench::makeTestWav ("tamberlo-bench-20min-" + juce::String ((int) sourceRate) + ".wav", 1200.0, sourceRate);
    const auto output = file.getSiblingFile ("tamberlo-bench-20min-master.wav");
    auto controls = getFactoryPresets().front().controls;
    // The test tones are loud already: under a -6 dB ceiling the target needs the search.
    if (target)
        controls[ceilingSlot] = -6.0f;
    controlTable.setAll (controls);
    controlTable.setLoudnessTarget (target ? std::optional<float> (-6.0f) : std::nullopt);

    double copies = 0.0, peakMb = 0.0, trackMb = 0.0, renders = 0.0;
    for (auto _ : state)
    {
        resetPeakResident();
        const auto before = residentKb ("VmRSS:");
        std::ostream discarded (nullptr);
        BackgroundJob job (discarded);
        auto processor = std::make_shared<ProcessorTypeI>();
        const auto run = [&job] (BackgroundJob::Task task)
        {
            job.start (std::move (task), nullptr);
            job.join();
        };
        run (BackgroundJob::load (processor, file.getFullPathName()));
        processor->processedSampleRate = masterRate;
        run (BackgroundJob::process (processor));
        run (AudioExportWriter::saveTask (processor->processedBuffer, processor->processedSampleRate, output, ExportSettings {}));

        const auto peak = residentKb ("VmHWM:");
        const double track = 4.0 * ((double) processor->sourceBuffer->getNumChannels() * processor->sourceBuffer->getNumSamples()
                                    + 2.0 * processor->processedBuffer->getNumSamples());
        trackMb = track / (1 << 20);
        peakMb = (double) (peak - before) / 1024.0;
        copies = peakMb / trackMb;
        renders = processor->runLoudness.renders.load();
    }
    output.deleteFile();
    controlTable.setLoudnessTarget (std::nullopt);
    state.counters["source_plus_master_MB"] = trackMb;
    state.counters["peak_rise_MB"] = peakMb;
    state.counters["peak_copies"] = copies;
    state.counters["renders"] = renders;
}
BENCHMARK (programMemoryTwentyMinutes)
    ->Args ({ 44100, 44100, 0 })
    ->Args ({ 48000, 44100, 0 })
    ->Args ({ 44100, 44100, 1 })
    ->Unit (benchmark::kSecond)
    ->Iterations (1)
    ->UseRealTime();
