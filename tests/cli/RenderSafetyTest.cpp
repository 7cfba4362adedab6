#include "cli/OutputReservation.h"
#include "cli/RenderCommand.h"
#include "engine/PcmFileDecoder.h"
#include "support/TestAudio.h"

#include "support/RenderRun.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <sstream>

#include <unistd.h>

using testaudio::TempFolder;

namespace
{
using rendertest::Run;
using rendertest::path;

// At the lowest quality: these tests are about files, not sound.
Run render (std::vector<std::string> args)
{
    args.insert (args.end(), { "--set", "quality=0" });
    return rendertest::render (args);
}

juce::File makeSong (const juce::File& file, double seconds = 0.5, double frequency = 440.0)
{
    testaudio::writeAudio (file, testaudio::sine (2, (int) (seconds * 44100.0), 44100.0, frequency, 0.5f), 44100.0, 16);
    return file;
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

int lineCount (const std::string& s) { return (int) std::count (s.begin(), s.end(), '\n'); }

// An 8-bit mono WAV whose header and size promise frames of silence; the file is sparse, so it
// takes no room on the disk however long it claims to be.
juce::File sparseWav (const juce::File& file, int rate, juce::int64 frames)
{
    {
        juce::FileOutputStream out (file);
        out.write ("RIFF", 4);
        out.writeInt ((int) (juce::uint32) (36 + frames));
        out.write ("WAVE", 4);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (rate);
        out.writeInt (rate);
        out.writeShort (1);
        out.writeShort (8);
        out.write ("data", 4);
        out.writeInt ((int) (juce::uint32) frames);
    }
    EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 44 + frames), 0);
    return file;
}
}

// However the output's name is spelled, a name of the input itself is refused, even with
// --force, and the input stays as it was.
TEST (RenderSafety, TheOutputIsComparedWithTheInputByFileNotByName)
{
    TempFolder temp;
    const auto song = makeSong (temp.file ("song.wav"));
    const auto original = bytesOf (song);
    ASSERT_TRUE (temp.folder.createSymbolicLink (temp.file ("linked"), true));
    ASSERT_TRUE (song.createSymbolicLink (temp.file ("alias.wav"), true));
    ASSERT_EQ (::link (path (song).c_str(), path (temp.file ("hard.wav")).c_str()), 0);

    const struct
    {
        const char* label;
        std::string input, output;
    } cases[] = {
        { "double slash", path (song), "/" + path (song) },
        { "through a linked folder", path (song), path (temp.file ("linked/song.wav")) },
        { "input through a linked folder", path (temp.file ("linked/song.wav")), path (song) },
        { "symbolic link", path (song), path (temp.file ("alias.wav")) },
        { "hard link", path (song), path (temp.file ("hard.wav")) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto run = render ({ c.input, "-o", c.output, "--force" });
        EXPECT_EQ (run.status, 1);
        EXPECT_NE (run.err.find ("would replace the input"), std::string::npos) << run.err;
        EXPECT_EQ (lineCount (run.err), 1) << run.err;
        EXPECT_TRUE (bytesOf (song) == original);
        EXPECT_TRUE (temp.file ("alias.wav").isSymbolicLink());
    }
}

// An input that an earlier input's master would replace is refused before any work, so one at
// a time and several at once write the same masters (one at a time used to master the earlier
// input over it and then master that master).
TEST (RenderSafety, AnInputAnEarlierMasterWouldReplaceIsRefused)
{
    TempFolder temp;
    std::vector<juce::MemoryBlock> masters;
    for (const int jobs : { 1, 2 })
    {
        SCOPED_TRACE (jobs);
        const auto folder = temp.file ("jobs" + juce::String (jobs));
        ASSERT_TRUE (folder.createDirectory());
        const auto first = makeSong (folder.getChildFile ("x.wav"), 0.5, 440.0);
        const auto second = makeSong (folder.getChildFile ("x.tamberlo.wav"), 0.7, 1000.0);
        const auto run = render ({ path (first), path (second), "--force", "--jobs", std::to_string (jobs), "--quiet" });
        EXPECT_EQ (run.status, 1);
        EXPECT_NE (run.err.find (path (second) + ": the master of an earlier input"), std::string::npos) << run.err;
        EXPECT_FALSE (folder.getChildFile ("x.tamberlo.tamberlo.wav").exists());
        masters.push_back (bytesOf (second));
    }
    EXPECT_TRUE (masters[0] == masters[1]);
    // It holds the master of x.wav.
    TempFolder again;
    const auto alone = makeSong (again.file ("x.wav"), 0.5, 440.0);
    ASSERT_EQ (render ({ path (alone), "--quiet" }).status, 0);
    EXPECT_TRUE (bytesOf (again.file ("x.tamberlo.wav")) == masters[0]);
}

// Many copies of one input: the first is mastered, every later one is refused at once instead
// of waiting for the first to end (the batch used to poll every 50 ms for each copy).
TEST (RenderSafety, CopiesOfOneInputAreRefusedWithoutWaiting)
{
    TempFolder temp;
    const auto song = makeSong (temp.file ("song.wav"), 0.1);
    std::vector<std::string> args;
    constexpr int copies = 200;
    for (int i = 0; i < copies; ++i)
        args.push_back (path (song));
    args.insert (args.end(), { "--jobs", "2", "--quiet" });
    const auto started = std::chrono::steady_clock::now();
    const auto run = render (args);
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (lineCount (run.err), copies - 1) << run.err.substr (0, 400);
    EXPECT_NE (run.err.find ("already written by an earlier input"), std::string::npos);
    EXPECT_TRUE (temp.file ("song.tamberlo.wav").existsAsFile());
    // A loose bound: the waits alone took 10 s.
    EXPECT_LT (seconds, 6.0);
}

// While another render holds the output, this one is refused before any work and writes
// nothing; once it is released the output can be written.
TEST (RenderSafety, ASecondRenderOfTheSameOutputIsRefused)
{
    TempFolder temp;
    const auto song = makeSong (temp.file ("song.wav"));
    const auto output = temp.file ("song.tamberlo.wav");
    {
        const OutputReservation other (output);
        ASSERT_TRUE (other.isHeld());
        for (const bool force : { false, true })
        {
            auto args = std::vector<std::string> { path (song), "--quiet" };
            if (force)
                args.push_back ("--force");
            const auto run = render (args);
            EXPECT_EQ (run.status, 1);
            EXPECT_NE (run.err.find ("another tamberlo-render is writing it"), std::string::npos) << run.err;
            EXPECT_FALSE (output.exists());
        }
    }
    const auto run = render ({ path (song), "--quiet" });
    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_TRUE (output.existsAsFile());
    // Only the source and its master: the reservation is gone.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
}

// Tracks and masters past what the runs count are refused with one line before any work: no
// output, no temporary, and no empty WAV with status 0. The files are sparse fakes.
TEST (RenderSafety, TooLongTracksAndMastersAreRefusedBeforeAnyWork)
{
    const struct
    {
        const char* label;
        int rate;
        juce::int64 frames;
        std::vector<std::string> options;
        const char* reason;
    } cases[] = {
        // The last piece below 2^31 frames crashed the streamed render.
        { "2^31 - 83648 frames", 44100, 2147400000LL, {}, "too long to master" },
        // 6.25 hours at 8 kHz is past 2^31 frames at 96 kHz: it wrote an empty WAV, status 0.
        { "96 kHz master", 8000, 180000000LL, { "--rate", "96000" }, "master at 96000 Hz would be too long" },
        { "AIFF over 4 GB", 44100, 1100000000LL, { "--format", "aiff" }, "AIFF file holds less than 4 GB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        TempFolder temp;
        const auto input = sparseWav (temp.file ("long.wav"), c.rate, c.frames);
        auto args = std::vector<std::string> { path (input) };
        args.insert (args.end(), c.options.begin(), c.options.end());
        const auto run = render (args);
        EXPECT_EQ (run.status, 1);
        EXPECT_NE (run.err.find (c.reason), std::string::npos) << run.err;
        EXPECT_EQ (lineCount (run.err), 1) << run.err;
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    }
}

// 32 bits in AIFF are float (AIFF-C "fl32"): the same samples as the 32-bit WAV, read back by
// JUCE's reader and by our own decoder.
TEST (RenderSafety, AiffAt32BitsIsFloatWithTheWavsSamples)
{
    TempFolder temp;
    const auto song = makeSong (temp.file ("song.wav"), 0.5);
    const auto wav = temp.file ("m.wav"), aiff = temp.file ("m.aiff");
    ASSERT_EQ (render ({ path (song), "-o", path (wav), "--bits", "32", "--quiet" }).status, 0);
    const auto run = render ({ path (song), "-o", path (aiff), "--bits", "32", "--format", "aiff", "--quiet" });
    ASSERT_EQ (run.status, 0) << run.err;

    juce::FileInputStream stream (aiff);
    const auto layout = PcmFileDecoder::findLayout (stream);
    ASSERT_TRUE (layout.isValid()) << layout.error;
    EXPECT_TRUE (layout.isFloat);
    EXPECT_EQ (layout.bytesPerSample, 4);
    EXPECT_EQ (layout.numChannels, 2);
    EXPECT_EQ (layout.sampleRate, 44100.0);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> fromWav (formats.createReaderFor (wav)), fromAiff (formats.createReaderFor (aiff));
    ASSERT_NE (fromWav, nullptr);
    ASSERT_NE (fromAiff, nullptr);
    EXPECT_EQ (fromAiff->getFormatName(), "AIFF file");
    EXPECT_TRUE (fromAiff->usesFloatingPointData);
    ASSERT_EQ (fromAiff->lengthInSamples, fromWav->lengthInSamples);
    ASSERT_EQ (layout.numFrames, fromWav->lengthInSamples);
    const int n = (int) fromWav->lengthInSamples;
    juce::AudioBuffer<float> a (2, n), b (2, n), ours (2, n);
    fromWav->read (&a, 0, n, 0, true, true);
    fromAiff->read (&b, 0, n, 0, true, true);
    ASSERT_TRUE (PcmFileDecoder::decode (stream, layout, ours, n, [] (int, int) {}));
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << c << " " << i;
            ASSERT_EQ (a.getSample (c, i), ours.getSample (c, i)) << c << " " << i;
            peak = std::max (peak, std::abs (a.getSample (c, i)));
        }
    EXPECT_GT (peak, 0.5f);
}

// A render removes the temporaries a killed render left in its output folder an hour ago or
// more, and leaves a fresh one (another render may be writing it).
TEST (RenderSafety, ARenderRemovesStaleTemporariesOfItsOwn)
{
    TempFolder temp;
    const auto song = makeSong (temp.file ("song.wav"));
    const auto stale = temp.file (".song.tamberlo.wav_temp1a2b3c4d.floats");
    const auto staleDecoded = temp.file (".old.tamberlo.wav_tempabc.decoded");
    const auto fresh = temp.file (".other.tamberlo.wav_temp99.floats");
    for (const auto& f : { stale, staleDecoded, fresh })
        ASSERT_TRUE (f.replaceWithText ("x"));
    for (const auto& f : { stale, staleDecoded })
        ASSERT_TRUE (f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));
    ASSERT_EQ (render ({ path (song), "--quiet" }).status, 0);
    EXPECT_FALSE (stale.exists());
    EXPECT_FALSE (staleDecoded.exists());
    EXPECT_TRUE (fresh.existsAsFile());
}
