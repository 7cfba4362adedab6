#include "engine/AllocationCounter.h"
#include "engine/BackgroundJob.h"
#include "export/AudioExportWriter.h"
#include "processor/OfflineChain.h"
#include "processor/ProcessorTypeI.h"
#include "processor/TargetStandIn.h"
#include "ProcessorTestSupport.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <optional>

using namespace processortest;

namespace
{
struct MemoryCase
{
    const char* name;
    double sourceRate;
    double masterRate; // 0: the source's own
    int channels;
    std::optional<float> target;
    bool selection;
};

void PrintTo (const MemoryCase& c, std::ostream* os) { *os << c.name; }

struct Peak
{
    double liveBytes;  // highest heap use above the level before the load
    double heldBytes;  // the source in memory plus its master, as float samples
    double trackBytes; // those and a target search's stand-in: a stereo copy of up to
                       // TargetStandIn::longestSeconds of the region, all of a short one, and
                       // what the chain makes of it before the drive, kept for the search's
                       // later stand-in renders
};

// Load, process and save as the program does, each a background job of its own, with the
// heap followed from before the load to after the save.
Peak loadProcessSave (const MemoryCase& c, double seconds)
{
    testaudio::TempFolder folder;
    const auto input = folder.file ("track.wav");
    const int frames = (int) (seconds * c.sourceRate);
    auto audio = testaudio::drumsAndChord (frames, c.sourceRate, 5);
    if (c.channels == 1)
        audio.setSize (1, frames, true);
    EXPECT_TRUE (testaudio::writeAudio (input, audio, c.sourceRate, 24));
    audio.setSize (0, 0);

    controlTable.setLoudnessTarget (c.target);
    std::ostream discarded (nullptr);
    allocationcounter::startLive();
    {
        auto processor = std::make_shared<ProcessorTypeI>();
        BackgroundJob job (discarded);
        const auto runJob = [&job] (BackgroundJob::Task task)
        {
            EXPECT_TRUE (job.start (std::move (task), nullptr));
            job.join();
        };
        runJob (BackgroundJob::load (processor, input.getFullPathName()));
        processor->processedSampleRate = c.masterRate;
        processor->setSelectionUsed (c.selection);
        processor->setSelectionRange (0.2, 0.7);
        runJob (BackgroundJob::process (processor));
        runJob (AudioExportWriter::saveTask (processor->processedBuffer, processor->processedSampleRate,
                                             folder.file ("master.wav"), ExportSettings {}));
        EXPECT_EQ (processor->state.load(), processedState);
        // A target's search renders the region again, and that must not take more memory.
        EXPECT_TRUE (! c.target || processor->runLoudness.renders.load() > 1);
        EXPECT_TRUE (folder.file ("master.wav").existsAsFile());
    }
    const auto peak = (double) allocationcounter::stopLive();
    controlTable.setLoudnessTarget (std::nullopt);

    const double masterRate = c.masterRate > 0.0 ? c.masterRate : c.sourceRate;
    const double masterFrames = std::ceil (masterRate * frames / c.sourceRate);
    const double regionFrames = c.selection ? 0.5 * masterFrames : masterFrames;
    const double standInFrames = c.target ? std::min (regionFrames, TargetStandIn::longestSeconds * masterRate) : 0.0;
    const double held = 4.0 * (c.channels * (double) frames + 2.0 * masterFrames);
    return { peak, held, held + 4.0 * (2.0 + OfflineChain::keptChannels) * standInFrames };
}

class ProcessorMemory : public ::testing::TestWithParam<MemoryCase> {};
}

// The program holds the source and its master and nothing else the length of the track: from
// a short track to one three times as long, the heap grows by no more than the two grow
// (a third copy would show as half as much again), and the short one needs little besides.
TEST_P (ProcessorMemory, HoldsTheSourceAndTheMasterAndSmallBuffers)
{
    const auto& c = GetParam();
    auto controls = quickWinControls();
    controls[qualitySlot] = 0.0f;
    ControlTableScope scope (controls);

    // Once first: what a process sets up on its first load, run and save (and what the thread
    // sanitizer's allocator frees of its own then) is not the track's.
    loadProcessSave (c, 0.5);
    const auto shortTrack = loadProcessSave (c, 2.0);
    const auto longTrack = loadProcessSave (c, 6.0);

    const double grown = longTrack.liveBytes - shortTrack.liveBytes;
    EXPECT_LT (grown / (longTrack.trackBytes - shortTrack.trackBytes), 1.1) << "copies of source + master per length";
    EXPECT_GT (grown / (longTrack.heldBytes - shortTrack.heldBytes), 0.9) << "the source and the master themselves are held";
    // Blocks, FFT plans and the rate converter's own queues (sized for the chain's block and
    // grown up front so they never grow on the audio thread): none of them grows with the track.
    constexpr double smallBuffers = 32 << 20;
    EXPECT_LT (shortTrack.liveBytes, shortTrack.trackBytes + smallBuffers);
}

INSTANTIATE_TEST_SUITE_P (Table, ProcessorMemory, ::testing::Values (
    MemoryCase { "stereo44k", 44100.0, 0.0, 2, std::nullopt, false },
    MemoryCase { "stereo48kTo44k", 48000.0, 44100.0, 2, std::nullopt, false },
    MemoryCase { "mono44kTo96k", 44100.0, 96000.0, 1, std::nullopt, false },
    MemoryCase { "selection", 44100.0, 0.0, 2, std::nullopt, true },
    MemoryCase { "loudnessTarget", 44100.0, 0.0, 2, -9.0f, false },
    MemoryCase { "loudnessTargetOnSelection", 48000.0, 44100.0, 2, -9.0f, true }),
    [] (const auto& info) { return std::string (info.param.name); });
