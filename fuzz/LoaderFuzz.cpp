// The program's audio loader and the command's own reading path over any bytes. Both tell
// formats by their content, not by the name: WAV and AIFF go to the program's own decoder,
// FLAC and MPEG audio through the header checks to libFLAC and libmpg123, Ogg Vorbis to JUCE's
// reader. Each input is either refused with a reason, leaving the processor empty, or loaded
// within the memory budget; the command's decoded file (what its render and --analyze read)
// holds the loader's frames bit for bit, and a refused input leaves no temporary behind.
#include "FuzzSupport.h"

#include "cli/DecodedSourceFile.h"
#include "engine/IProcessor.h"
#include "engine/PcmFileDecoder.h"

#include <cmath>
#include <cstring>

namespace
{
void checkDecodedFile (const juce::File& input, const IProcessor& processor)
{
    const auto beside = fuzzFolder().getChildFile ("out.wav");
    juce::File temporary;
    {
        DecodedSourceFile decoded (input, beside);
        temporary = decoded.file();
        if (decoded.error().isNotEmpty())
        {
            FUZZ_CHECK (! decoded.isWriteError());
            // What the loader read, the command reads.
            FUZZ_CHECK (processor.state.load() == emptyState);
        }
        else
        {
            juce::FileInputStream stream (decoded.file());
            const auto layout = PcmFileDecoder::findLayout (stream);
            FUZZ_CHECK (layout.isValid() && layout.isFloat && layout.numFrames >= 1);
            if (processor.numSamples > 0)
            {
                FUZZ_CHECK (layout.numFrames == processor.numSamples && layout.numChannels == processor.numChannels);
                juce::AudioBuffer<float> frames (layout.numChannels, (int) layout.numFrames);
                FUZZ_CHECK (PcmFileDecoder::decode (stream, layout, frames, (int) layout.numFrames, [] (int, int) {}));
                for (int c = 0; c < layout.numChannels; ++c)
                    FUZZ_CHECK (std::memcmp (frames.getReadPointer (c), processor.sourceBuffer->getReadPointer (c),
                                             (size_t) layout.numFrames * sizeof (float)) == 0);
            }
        }
    }
    FUZZ_CHECK (! temporary.exists());
}
}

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
    }
    else
    {
        FUZZ_CHECK (processor.state.load() == loadedState);
        const auto& track = *processor.sourceBuffer;
        FUZZ_CHECK (track.getNumChannels() == processor.numChannels && track.getNumSamples() == processor.numSamples);
        FUZZ_CHECK (processor.numChannels >= 1 && processor.numChannels <= 64 && processor.numSamples >= 1);
        FUZZ_CHECK (processor.sourceSampleRate >= 8000.0 && processor.sourceSampleRate <= 768000.0);
        FUZZ_CHECK (2 * (juce::int64) track.getNumChannels() * track.getNumSamples() * (juce::int64) sizeof (float) <= budget);
        FUZZ_CHECK (std::isfinite (processor.normaliseGain.load()) && processor.normaliseGain.load() > 0.0f);
    }

    // The command decodes compressed sources into a float file; uncompressed ones it streams
    // through the same decoder the loader uses.
    juce::FileInputStream stream (file);
    if (! PcmFileDecoder::recognises (stream))
        checkDecodedFile (file, processor);
    return 0;
}
