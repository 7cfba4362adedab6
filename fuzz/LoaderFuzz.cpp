// The program's audio loader over any bytes. It tells formats by their content, not by the
// name: WAV and AIFF go to the program's own decoder, FLAC, Ogg Vorbis and MP3 through the
// header checks to JUCE's readers. Each input is either refused with a reason, leaving the
// processor empty, or loaded within the memory budget.
#include "FuzzSupport.h"

#include "engine/IProcessor.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // A small machine's budget keeps a run within libFuzzer's memory limit; a header claiming
    // more is refused as a longer track is on any machine.
    constexpr juce::int64 budget = 512 << 20;
    const auto file = writeInput ("input.audio", data, size);

    IProcessor processor;
    processor.trackMemoryBudget = budget;
    processor.loadFile (file.getFullPathName());
    if (processor.hasLoadFailed())
    {
        FUZZ_CHECK (processor.getLoadError().isNotEmpty());
        FUZZ_CHECK (processor.state.load() == emptyState);
        FUZZ_CHECK (processor.sourceBuffer->getNumSamples() == 0);
        return 0;
    }
    FUZZ_CHECK (processor.state.load() == loadedState);
    const auto& track = *processor.sourceBuffer;
    FUZZ_CHECK (track.getNumChannels() == processor.numChannels && track.getNumSamples() == processor.numSamples);
    FUZZ_CHECK (processor.numChannels >= 1 && processor.numChannels <= 64 && processor.numSamples >= 1);
    FUZZ_CHECK (processor.sourceSampleRate >= 8000.0 && processor.sourceSampleRate <= 768000.0);
    FUZZ_CHECK (2 * (juce::int64) track.getNumChannels() * track.getNumSamples() * (juce::int64) sizeof (float) <= budget);
    FUZZ_CHECK (std::isfinite (processor.normaliseGain.load()) && processor.normaliseGain.load() > 0.0f);
    return 0;
}
