/*
 * Masters the same synthesized source twice, once in memory and once streamed, and requires the
 * two output files to be identical. The in-memory run takes its settings from the processor and
 * the shared controlTable, the streamed run from a request, so both are filled from one table row.
 * The streamed run's figures are then compared with measurements of the files read back from disk.
 * Further tests cover which sources are accepted and what a failed render leaves behind. Counting
 * the files in the temporary folder is how leftovers are found.
 */
#include "cli/StreamingRender.h"
#include "cli/DecodedSourceFile.h"
#include "base/ControlTable.h"
#include "processor/OfflineChain.h"
#include "processor/ProcessorTypeI.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include <unistd.h>

using testaudio::TempFolder;

namespace
{
// Music-like material: a few tones under noise, with a swell, long enough for several pieces.
juce::AudioBuffer<float> material (int channels, int length, double rate)
{
    // The seed is constant, so every run of the test gets the same samples. The swell is at most
    // 1, the tones at most 0.3 + 0.15 = 0.45 and the noise at most 0.25, so a sample stays within
    // 0.7 and the source file is written without clipping.
    juce::AudioBuffer<float> b (channels, length);
    std::mt19937 random (99);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            // Moves between 0 and 1 at 0.7 Hz, one cycle in about 1.43 s, so even the shortest
            // source here sees both loud and quiet passages.
            const double swell = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * t);
            // The low tone depends on the channel (110, 150, 190 Hz), so swapped or merged
            // channels would change the result.
            const double tones = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 40.0 * c) * t)
                                 + 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * 3150.0 * t);
            b.setSample (c, i, (float) (swell * tones) + noise (random));
        }
    return b;
}

// The rows below fill this by position, so a new field belongs at the end with a default, as
// target has, or every row must change.
struct Case
{
    const char* what;
    int channels;
    double sourceRate, outputRate; // 0: the source's
    int seconds;
    bool selection;
    // Fractions of the track, not seconds: 0.13 to 0.71 of an 8 s source is 1.04 s to 5.68 s.
    double from, to;
    int bits;
    DitherType dither;
    const char* extension;
    float quality, truePeak, ceiling;
    const char* sourceFormat; // wav, or a compressed format decoded into a float file first
    float target = 0.0f;      // LUFS; 0: none
};

// The source in the case's format: WAV, FLAC and Ogg Vorbis by JUCE's writers, MP3 by ffmpeg.
bool writeSource (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    if (file.getFileExtension() != ".mp3")
        return testaudio::writeAudio (file, audio, rate, 24);
    // For "in.mp3" this is "in.source.wav" in the same folder, a name that does not meet the other
    // files of the test.
    const auto wav = file.withFileExtension ("source.wav");
    if (! testaudio::writeAudio (wav, audio, rate, 24))
        return false;
    // The arguments go as a list, so a path with spaces needs no quoting. The chain of && matters:
    // the exit code is read only after the process started and ended within 60 s. A machine
    // without ffmpeg, or one whose ffmpeg lacks libmp3lame, fails the MP3 rows here.
    juce::ChildProcess ffmpeg;
    const bool made = ffmpeg.start (juce::StringArray { "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), "-c:a",
                                                        "libmp3lame", "-b:a", "128k", file.getFullPathName() })
                      && ffmpeg.waitForProcessToFinish (60000) && ffmpeg.getExitCode() == 0;
    // Removed whether or not the encoding worked, since the test later counts the files in this
    // folder.
    wav.deleteFile();
    return made;
}
}

// The streamed master is the file the offline run and the export writer make in memory, byte
// for byte, whatever the rate conversion, selection, channel count, word length and dither, a
// compressed source decoded first into a float file that is gone afterwards;
// and its figures are those of the files themselves.
TEST (StreamingRender, WritesTheFileTheInMemoryRunWrites)
{
    // The rows mix the settings instead of trying every combination. The row whose selection
    // starts and ends at 0.5 is an edge case: it must still give a file of over 1000 bytes, the
    // same from both runs.
    const Case cases[] = {
        { "stereo, defaults", 2, 44100.0, 0.0, 7, false, 0.0, 1.0, 16, DitherType::none, "wav", 0.75f, 0.0f, -0.3f, "wav" },
        { "true peak, 24-bit triangular", 2, 44100.0, 0.0, 7, false, 0.0, 1.0, 24, DitherType::triangular, "wav", 1.0f, 1.0f, -1.0f, "wav" },
        { "44.1 to 48 kHz, selection, POW-r2", 2, 44100.0, 48000.0, 8, true, 0.13, 0.71, 16, DitherType::powR2, "wav", 0.5f, 0.0f, -0.3f, "wav" },
        { "mono 48 to 44.1 kHz, true peak, selection to the end", 1, 48000.0, 44100.0, 7, true, 0.4, 1.0, 16, DitherType::rectangular, "aiff", 1.25f, 1.0f, -0.5f, "wav" },
        { "three channels, 32-bit float", 3, 44100.0, 0.0, 4, false, 0.0, 1.0, 32, DitherType::none, "wav", 0.25f, 0.0f, -2.0f, "wav" },
        { "a selection too short for anything", 2, 44100.0, 0.0, 2, true, 0.5, 0.5, 16, DitherType::none, "wav", 0.75f, 0.0f, -0.3f, "wav" },
        { "FLAC, selection, 24-bit triangular", 2, 44100.0, 0.0, 7, true, 0.1, 0.8, 24, DitherType::triangular, "wav", 0.75f, 0.0f, -0.3f, "flac" },
        { "mono FLAC 48 to 44.1 kHz, true peak", 1, 48000.0, 44100.0, 5, false, 0.0, 1.0, 16, DitherType::none, "wav", 0.5f, 1.0f, -1.0f, "flac" },
        { "MP3", 2, 44100.0, 0.0, 7, false, 0.0, 1.0, 16, DitherType::rectangular, "wav", 0.75f, 0.0f, -0.3f, "mp3" },
        { "MPEG-2 MP3 at 22.05 kHz to 44.1 kHz", 2, 22050.0, 44100.0, 6, false, 0.0, 1.0, 16, DitherType::none, "aiff", 0.5f, 1.0f, -0.5f, "mp3" },
        { "Ogg Vorbis 48 kHz, selection", 2, 48000.0, 0.0, 5, true, 0.3, 0.9, 16, DitherType::powR2, "wav", 0.5f, 0.0f, -0.3f, "ogg" },
        // A target: the drive is searched over several passes of the chain.
        { "target reached with drive", 2, 44100.0, 0.0, 6, false, 0.0, 1.0, 16, DitherType::triangular, "wav", 0.75f, 1.0f, -1.0f, "wav", -10.0f },
        { "target under the track, selection", 2, 44100.0, 0.0, 6, true, 0.2, 0.9, 24, DitherType::none, "wav", 0.5f, 0.0f, -0.3f, "wav", -28.0f },
        { "target out of reach, 48 kHz", 1, 44100.0, 48000.0, 5, false, 0.0, 1.0, 16, DitherType::none, "wav", 0.5f, 1.0f, -6.0f, "wav", -6.0f },
    };
    TempFolder folder;
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        const auto input = folder.file (juce::String ("in.") + k.sourceFormat);
        // A target is searched on drums, which need drive to get loud.
        auto source = material (k.channels, (int) k.sourceRate * k.seconds, k.sourceRate);
        // The drums replace every sample of the material. Channel c takes drum channel c % 2, so a
        // mono source gets the first one only.
        if (k.target != 0.0f)
        {
            const auto drums = testaudio::drumsAndChord (source.getNumSamples(), k.sourceRate, 5);
            for (int c = 0; c < k.channels; ++c)
                source.copyFrom (c, 0, drums, c % 2, 0, source.getNumSamples());
        }
        ASSERT_TRUE (writeSource (input, source, k.sourceRate));
        const bool compressed = juce::String (k.sourceFormat) != "wav";

        // One set of controls and one set of export settings serve both runs. A value given to
        // only one of them would make the files differ for a reason that has nothing to do with
        // streaming.
        auto controls = defaultControlValues();
        controls[qualitySlot] = k.quality;
        controls[truePeakSlot] = k.truePeak;
        controls[ceilingSlot] = k.ceiling;
        controls[loudnessSlot] = 0.6f;
        controls[compressionSlot] = 0.5f;
        ExportSettings settings;
        settings.bitDepth = k.bits;
        settings.dither = k.dither;
        settings.extension = k.extension;

        // In memory, as the program and the command did it.
        const auto inMemory = folder.file (juce::String ("memory.") + k.extension);
        // Filled from the in-memory run and compared only in rows that have a target.
        StreamingRender::TargetOutcome expectedTarget;
        {
            // The scope frees the processor and its buffers before the streamed run starts.
            // Selection, rate, controls and target all have to be in place before process() is
            // called.
            ProcessorTypeI processor;
            processor.loadFile (input.getFullPathName());
            ASSERT_FALSE (processor.hasLoadFailed()) << processor.getLoadError();
            // MP3 too: the encoder's delay and padding, which its LAME header gives, are taken out.
            ASSERT_EQ (processor.numSamples, source.getNumSamples());
            processor.setSelectionUsed (k.selection);
            processor.setSelectionRange (k.from, k.to);
            // Goes in as the wanted rate, 0 meaning the source's own, and is read again after
            // process() as the rate the file is written at.
            processor.processedSampleRate = k.outputRate;
            controlTable.setAll (controls);
            controlTable.setLoudnessTarget (k.target != 0.0f ? std::optional<float> (k.target) : std::nullopt);
            processor.process();
            // controlTable outlives this processor, so the target is taken out again at once.
            // Doing it before the ASSERT below means that a failed write does not leave it set
            // either.
            controlTable.setLoudnessTarget ({});
            ASSERT_TRUE (AudioExportWriter::write (*processor.processedBuffer, processor.processedSampleRate, inMemory, settings).ok);
            expectedTarget.driveDb = processor.runLoudness.driveDb;
            expectedTarget.renders = processor.runLoudness.renders;
            expectedTarget.masterLufs = processor.runLoudness.masterLufs;
            expectedTarget.reached = processor.runLoudness.targetReached;
        }

        const auto streamed = folder.file (juce::String ("streamed.") + k.extension);
        // Declared before the streaming object, which reads the decoded file and so must not
        // outlive it.
        std::optional<DecodedSourceFile> decoded;
        if (compressed)
        {
            decoded.emplace (input, streamed);
            ASSERT_TRUE (decoded->error().isEmpty()) << decoded->error();
        }
        std::optional<StreamingRender> streaming;
        streaming.emplace (compressed ? decoded->file() : input);
        auto& render = *streaming;
        ASSERT_TRUE (render.error().isEmpty()) << render.error();
        StreamingRender::Request request;
        request.mastering.controls = controls;
        request.mastering.rate = k.outputRate;
        request.mastering.useSelection = k.selection;
        request.mastering.selectionStart = k.from;
        request.mastering.selectionEnd = k.to;
        request.settings = settings;
        // Asks for the loudness and peak figures that are checked further down.
        request.measure = true;
        if (k.target != 0.0f)
            request.mastering.targetLufs = k.target;
        const auto result = render.render (streamed, request);
        ASSERT_TRUE (result.error.isEmpty()) << result.error;
        // Compared exactly, without a tolerance: both runs must take the same number of passes and
        // settle on the same drive.
        if (k.target != 0.0f)
        {
            EXPECT_EQ (result.target.driveDb, expectedTarget.driveDb);
            EXPECT_EQ (result.target.renders, expectedTarget.renders);
            EXPECT_EQ (result.target.masterLufs, expectedTarget.masterLufs);
            EXPECT_EQ (result.target.reached, expectedTarget.reached);
        }
        // The reader goes first, then the decoded file it was reading. Both must be gone before
        // the files are counted.
        streaming.reset();
        decoded.reset();

        juce::MemoryBlock a, b;
        ASSERT_TRUE (inMemory.loadFileAsData (a));
        ASSERT_TRUE (streamed.loadFileAsData (b));
        // Two empty files would also be equal, so the size is checked before the contents.
        EXPECT_GT (a.getSize(), 1000u);
        EXPECT_TRUE (a == b) << "sizes " << a.getSize() << " and " << b.getSize();

        // Both files are loaded afresh, so the master's figures have to describe the samples as
        // written, after word length and dither. The source's figures are those of the whole
        // input, even in rows that master only a selection.
        IProcessor master, original;
        master.loadFile (streamed.getFullPathName());
        original.loadFile (input.getFullPathName());
        const auto expectedMaster = AudioAnalysis::measure (*master.sourceBuffer, master.sourceSampleRate);
        const auto expectedSource = AudioAnalysis::measure (*original.sourceBuffer, original.sourceSampleRate);
        EXPECT_EQ (result.master.samples, expectedMaster.samples);
        EXPECT_EQ (result.master.integratedLufs, expectedMaster.integratedLufs);
        EXPECT_EQ (result.master.truePeakDb, expectedMaster.truePeakDb);
        EXPECT_EQ (result.master.samplePeakDb, expectedMaster.samplePeakDb);
        EXPECT_EQ (result.source.integratedLufs, expectedSource.integratedLufs);
        EXPECT_EQ (result.source.maxShortTermLufs, expectedSource.maxShortTermLufs);
        EXPECT_EQ (result.source.channels, k.channels);

        // Nothing left beside the outputs.
        EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 3);
        // The next row uses the same names and expects exactly three files, so each round has to
        // leave the folder empty.
        inMemory.deleteFile();
        streamed.deleteFile();
        input.deleteFile();
    }
}

// A source that is not uncompressed audio is left to the loader; a broken one says why.
TEST (StreamingRender, TakesOnlyUncompressedFilesAndSaysWhyNot)
{
    TempFolder folder;
    // The name ends in .wav but the content is plain text, so going by the extension alone would
    // fail the check below.
    const auto text = folder.file ("notes.wav");
    text.replaceWithText ("not audio at all");
    EXPECT_FALSE (StreamingRender::handles (text));
    EXPECT_FALSE (StreamingRender::handles (folder.folder));
    EXPECT_FALSE (StreamingRender::handles (folder.file ("missing.wav")));

    const auto truncated = folder.file ("short.wav");
    ASSERT_TRUE (testaudio::writeAudio (truncated, material (2, 100, 44100.0), 44100.0, 16));
    EXPECT_TRUE (StreamingRender::handles (truncated));
    juce::MemoryBlock bytes;
    truncated.loadFileAsData (bytes);
    // The header still announces 100 frames while none follow. handles() accepted the intact file,
    // so the fault has to come from the constructor, as its error text.
    truncated.replaceWithData (bytes.getData(), 44); // the header alone
    StreamingRender render (truncated);
    EXPECT_FALSE (render.error().isEmpty());
}

// A source that loses its samples while the chain runs (the reading happens on a helper
// thread) gives the one-line reason, and leaves neither the output nor a temporary file.
TEST (StreamingRender, ASourceCutShortWhileRenderingFailsCleanly)
{
    TempFolder folder;
    const auto input = folder.file ("in.wav");
    const int frames = 44100 * 4;
    ASSERT_TRUE (testaudio::writeAudio (input, material (2, frames, 44100.0), 44100.0, 16));
    // A stereo 16-bit frame takes 4 bytes, so the samples fill 176400 * 4 = 705600 bytes and what
    // remains is the header, whatever its length.
    const auto header = input.getSize() - (juce::int64) frames * 4;
    const auto output = folder.file ("out.wav");

    StreamingRender render (input);
    ASSERT_TRUE (render.error().isEmpty()) << render.error();
    StreamingRender::Request request;
    request.settings.extension = "wav";
    // Set only when the truncation succeeds, which also keeps it from being done twice. The source
    // is opened and checked before that, so the failure can only come from reading during the
    // render.
    bool cut = false;
    // Once the first block is through, only the first two blocks' samples are left.
    request.progress = [&] (const std::string& stage, float)
    {
        // Counts from the measured header, so the cut falls on a frame boundary: two blocks of
        // blockSize frames at 4 bytes each are kept. The source must stay longer than that, or the
        // truncation would take nothing away.
        if (stage == "Signal processing" && ! cut)
            cut = ::truncate (input.getFullPathName().toRawUTF8(), (off_t) (header + 2 * OfflineChain::blockSize * 4)) == 0;
    };
    const auto result = render.render (output, request);
    // Without this a render that never reported the stage, or a truncation that failed, would be
    // mistaken for a fault in the error handling.
    ASSERT_TRUE (cut);
    EXPECT_TRUE (result.error.contains ("the source could not be read")) << result.error;
    EXPECT_FALSE (result.error.containsChar ('\n'));
    EXPECT_FALSE (output.exists());
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1); // the source alone
}
