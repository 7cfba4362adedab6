#include "cli/RenderCommand.h"
#include "support/FileSizeLimit.h"
#include "support/HandMadeAudio.h"
#include "support/TestAudio.h"

#include "support/ReferenceMeter.h"
#include "support/RenderRun.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testaudio::TempFolder;

namespace
{
using rendertest::Run;
using rendertest::render;
using rendertest::path;

struct Written
{
    juce::String format;
    int channels = 0, bits = 0;
    double rate = 0.0;
    juce::int64 length = 0;
    juce::AudioBuffer<float> samples;
};

Written readBack (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Written w;
    if (reader == nullptr)
        return w;
    w.format = reader->getFormatName();
    w.channels = (int) reader->numChannels;
    w.bits = (int) reader->bitsPerSample;
    w.rate = reader->sampleRate;
    w.length = reader->lengthInSamples;
    w.samples.setSize (w.channels, (int) w.length);
    reader->read (&w.samples, 0, (int) w.length, 0, true, true);
    return w;
}

juce::File makeSong (const TempFolder& temp, const juce::String& name, double seconds = 1.0, double rate = 44100.0)
{
    const auto file = temp.file (name);
    auto buffer = testaudio::sine (2, (int) (seconds * rate), rate, 440.0, 0.5f);
    testaudio::writeAudio (file, buffer, rate, 16);
    return file;
}


int lineCount (const std::string& s)
{
    return (int) std::count (s.begin(), s.end(), '\n');
}

// Starts args[0] with args, its standard output and error thrown away; its process id, or -1.
pid_t spawnSilently (std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    return spawned ? pid : -1;
}

// Quick filters keep these runs short.
const std::vector<std::string> fast { "--set", "quality=0" };

std::vector<std::string> with (std::vector<std::string> args, const std::vector<std::string>& more = fast)
{
    args.insert (args.end(), more.begin(), more.end());
    return args;
}
}

TEST (RenderCommand, BadUsageIsStatusTwoWithOneReason)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        { "a.wav", "--bits", "20" },
        { "a.wav", "--rate", "22050" },
        { "a.wav", "--dither", "shaped" },
        { "a.wav", "--format", "ogg" },
        { "a.wav", "--set", "lowCut=2" },
        { "a.wav", "--set", "ceiling=0.5" },
        { "a.wav", "--set", "truePeak=0.5" },
        { "a.wav", "--set", "volume=1" },
        { "a.wav", "--set", "lowCut=loud" },
        { "a.wav", "--selection", "5:2" },
        { "a.wav", "--selection", "x" },
        { "a.wav", "b.wav", "-o", "c.wav" },
        { "a.wav", "-o", "c.wav", "--out-dir", "d" },
        { "a.wav", "--frobnicate" },
        { "a.wav", "--bits" },
        { "a.wav", "--preset", "No Such Preset" },
        { "a.wav", "--target-lufs", "-3" },
        { "a.wav", "--target-lufs", "loud" },
        { "a.wav", "-o", "" },
        { "a.wav", "--out-dir=" },
        { "a.wav", "--preset", "" },
        { "a.wav", "" },
        { "a.wav", "--jobs", "0" },
        { "a.wav", "--jobs", "two" },
        { "a.wav", "--reference=1" },
        // What the user typed is quoted on the same line, control characters and all.
        { "a.wav", "--set", "ceiling=-1\nx" },
        { "a.wav", "--bits", "1\n6" },
        { "a.wav", "--fro\nbnicate" },
        { "a.wav", "--preset", "No\nSuch\rPreset" },
    };
    for (const auto& args : cases)
    {
        const auto run = render (args);
        EXPECT_EQ (run.status, 2) << ::testing::PrintToString (args);
        EXPECT_EQ (run.err.rfind ("tamberlo-render: ", 0), 0u) << run.err;
        EXPECT_EQ (lineCount (run.err), 1) << "one line, not the whole usage: " << run.err;
        // Where to look next: the help, or the preset list for an unknown preset.
        EXPECT_TRUE (run.err.find ("(try --help)") != std::string::npos || run.err.find ("--list-presets") != std::string::npos)
            << run.err;
        EXPECT_TRUE (run.out.empty());
    }
}

TEST (RenderCommand, VersionAndHelpGoToStandardOutput)
{
    const auto version = render ({ "--version" });
    EXPECT_EQ (version.status, 0);
    EXPECT_EQ (version.out, "tamberlo-render 2.1.0\n");
    EXPECT_TRUE (version.err.empty());

    const auto help = render ({ "--help" });
    EXPECT_EQ (help.status, 0);
    EXPECT_EQ (help.out.rfind ("usage: tamberlo-render IN...", 0), 0u);
    EXPECT_GT (lineCount (help.out), 5);
    EXPECT_TRUE (help.err.empty());
}

TEST (RenderCommand, ListsThePresetStore)
{
    const auto plain = render ({ "--list-presets" });
    EXPECT_EQ (plain.status, 0);
    EXPECT_EQ (plain.out.rfind ("Mastering Quick Win\n", 0), 0u);
    EXPECT_EQ (lineCount (plain.out), 7);

    const auto json = render ({ "--list-presets", "--json" });
    const auto parsed = juce::JSON::parse (json.out);
    ASSERT_TRUE (parsed.isArray());
    ASSERT_EQ (parsed.size(), 7);
    EXPECT_EQ (parsed[6]["name"].toString(), "Veltrax Favourite");
    EXPECT_EQ ((double) parsed[0]["controls"]["lowGain"], 0.73);
}

TEST (RenderCommand, DefaultsMasterBesideTheInput)
{
    TempFolder temp;
    const auto song = makeSong (temp, "song.flac");
    const auto run = render (with ({ path (song) }));
    ASSERT_EQ (run.status, 0) << run.err;

    const auto output = temp.file ("song.tamberlo.wav");
    const auto w = readBack (output);
    EXPECT_EQ (w.format, "WAV file");
    EXPECT_EQ (w.channels, 2);
    EXPECT_EQ (w.bits, 16);
    EXPECT_EQ (w.rate, 44100.0);
    EXPECT_EQ (w.length, 44100);
    // The first preset's ceiling, -0.3 dB, within the 16-bit step.
    EXPECT_NEAR (w.samples.getMagnitude (0, (int) w.length), std::pow (10.0f, -0.3f / 20.0f), 1.0f / 32768.0f);
    // The output's name, then the figures of source and master, in this order.
    EXPECT_EQ (run.out.rfind (path (output) + "\n", 0), 0u) << run.out;
    const auto sourceRow = run.out.find ("\nsource "), masterRow = run.out.find ("\nmaster ");
    ASSERT_NE (sourceRow, std::string::npos) << run.out;
    ASSERT_NE (masterRow, std::string::npos) << run.out;
    EXPECT_LT (sourceRow, masterRow);
    EXPECT_NE (run.out.find ("-0.30", masterRow), std::string::npos) << "the master's sample peak, on the ceiling";
    // Plain progress lines: the file, then one line per stage.
    EXPECT_NE (run.err.find ("  Signal processing\n"), std::string::npos);
}

TEST (RenderCommand, FormatDepthRateAndCeiling)
{
    TempFolder temp;
    const auto song = makeSong (temp, "song.wav");
    const auto out = temp.file ("mastered.aiff");
    const auto run = render (with ({ path (song), "-o", path (out), "--format", "aiff", "--bits", "24", "--rate", "48000",
                                     "--set", "ceiling=-1", "--quiet" }));
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_TRUE (run.err.empty());
    EXPECT_TRUE (run.out.empty());
    const auto w = readBack (out);
    EXPECT_EQ (w.format, "AIFF file");
    EXPECT_EQ (w.bits, 24);
    EXPECT_EQ (w.rate, 48000.0);
    EXPECT_EQ (w.length, 48000);
    EXPECT_NEAR (w.samples.getMagnitude (0, (int) w.length), std::pow (10.0f, -1.0f / 20.0f), 1.0e-5f);
}

TEST (RenderCommand, SelectionKeepsSilenceOutside)
{
    TempFolder temp;
    const auto song = makeSong (temp, "song.wav", 2.0);
    const auto run = render (with ({ path (song), "--selection", "0.5:1.0", "--out-dir", path (temp.folder) }));
    ASSERT_EQ (run.status, 0) << run.err;
    const auto w = readBack (temp.file ("song.tamberlo.wav"));
    ASSERT_EQ (w.length, 88200);
    EXPECT_EQ (w.samples.getMagnitude (0, 22050), 0.0f);
    EXPECT_EQ (w.samples.getMagnitude (44100, 88200 - 44100), 0.0f);
    EXPECT_GT (w.samples.getMagnitude (22050, 22050), 0.9f);
}

TEST (RenderCommand, ExistingOutputNeedsForce)
{
    TempFolder temp;
    const auto song = makeSong (temp, "song.wav");
    const auto output = temp.file ("song.tamberlo.wav");
    output.replaceWithText ("keep me");

    const auto refused = render (with ({ path (song) }));
    EXPECT_EQ (refused.status, 1);
    EXPECT_NE (refused.err.find ("--force"), std::string::npos);
    EXPECT_EQ (output.loadFileAsString(), "keep me");

    const auto forced = render (with ({ path (song), "--force" }));
    EXPECT_EQ (forced.status, 0) << forced.err;
    EXPECT_EQ (readBack (output).length, 44100);
}

// A bad input fails alone: the others are still mastered, and nothing partial is left.
TEST (RenderCommand, BadInputsFailOneByOne)
{
    TempFolder temp;
    const auto good = makeSong (temp, "good.wav");
    const auto text = temp.file ("notes.wav");
    text.replaceWithText ("not audio");
    const auto missing = temp.file ("missing.mp3");
    const auto twoLines = temp.file ("missing\nnew line.wav");
    const auto run = render (with ({ path (text), path (good), path (missing), path (twoLines) }));
    EXPECT_EQ (run.status, 1);
    EXPECT_EQ (lineCount (run.err) - lineCount (render (with ({ path (good), "--force" })).err), 3);
    EXPECT_NE (run.err.find ("missing\\nnew line.wav: cannot read"), std::string::npos) << run.err;
    EXPECT_NE (run.err.find ("tamberlo-render: " + path (text) + ": cannot read"), std::string::npos);
    EXPECT_NE (run.err.find ("tamberlo-render: " + path (missing) + ": cannot read"), std::string::npos);
    EXPECT_TRUE (temp.file ("good.tamberlo.wav").existsAsFile());
    EXPECT_FALSE (temp.file ("notes.tamberlo.wav").exists());
    EXPECT_FALSE (temp.file ("missing.tamberlo.wav").exists());
}

// Two inputs of the same name never write over each other, even with --force.
TEST (RenderCommand, SameNamedInputsDoNotOverwriteEachOther)
{
    TempFolder temp;
    temp.file ("a").createDirectory();
    temp.file ("b").createDirectory();
    temp.file ("out").createDirectory();
    const auto first = temp.file ("a/song.wav"), second = temp.file ("b/song.wav");
    testaudio::writeAudio (first, testaudio::sine (2, 4410, 44100.0, 440.0, 0.5f), 44100.0, 16);
    testaudio::writeAudio (second, testaudio::sine (2, 8820, 44100.0, 440.0, 0.5f), 44100.0, 16);
    const auto run = render (with ({ path (first), path (second), "--out-dir", path (temp.file ("out")), "--force" }));
    EXPECT_EQ (run.status, 1);
    EXPECT_NE (run.err.find ("already written"), std::string::npos);
    EXPECT_EQ (readBack (temp.file ("out/song.tamberlo.wav")).length, 4410);
}

TEST (RenderCommand, UnwritableOutputLeavesNothing)
{
    TempFolder temp;
    const auto song = makeSong (temp, "song.wav");
    const auto nowhere = temp.file ("no-such-folder");
    const auto run = render (with ({ path (song), "--out-dir", path (nowhere) }));
    EXPECT_EQ (run.status, 1);
    EXPECT_NE (run.err.find ("does not exist"), std::string::npos);

    // A folder where the output file should be cannot be replaced by it.
    temp.file ("song.tamberlo.wav").createDirectory();
    const auto blocked = render (with ({ path (song), "--force" }));
    EXPECT_EQ (blocked.status, 1);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

// A full disk (a file-size limit smaller than the decoded source or the master): the render
// fails with one line naming the output, an old output stays as it was, and no temporary file
// is left, whether the source streams as it is or is decoded first.
TEST (RenderCommand, FullDiskKeepsTheOldOutputAndLeavesNothing)
{
    for (const char* name : { "song.wav", "song.flac" })
    {
        SCOPED_TRACE (name);
        TempFolder temp;
        const auto song = makeSong (temp, name, 6.0);
        const auto output = temp.file ("master.wav");
        ASSERT_TRUE (output.replaceWithText ("the old master"));

        ::Run run;
        {
            const FileSizeLimit diskFull (200000);
            ASSERT_TRUE (diskFull.ok);
            run = render (with ({ path (song), "-o", path (output), "--force", "--quiet" }));
        }

        EXPECT_EQ (run.status, 1);
        EXPECT_EQ (run.err.rfind ("tamberlo-render: " + path (song) + ": Could not save " + path (output) + ": ", 0), 0u) << run.err;
        EXPECT_EQ (lineCount (run.err), 1) << run.err;
        EXPECT_EQ (run.err.find ("()"), std::string::npos) << run.err;
        EXPECT_EQ (output.loadFileAsString(), "the old master");
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
    }
}

// Only a regular file is ever replaced: a FIFO, a link to a device or a folder at the output
// path stays as it was, --force or not.
TEST (RenderCommand, ForceReplacesRegularFilesOnly)
{
    TempFolder temp;
    const auto song = makeSong (temp, "song.wav", 0.2);
    const auto fifo = temp.file ("fifo.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto device = temp.file ("null.wav");
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (device, false));
    const auto folder = temp.file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& target : { fifo, device, folder })
    {
        const auto run = render (with ({ path (song), "-o", path (target), "--force" }));
        EXPECT_EQ (run.status, 1) << target.getFileName();
        EXPECT_NE (run.err.find ("not a regular file"), std::string::npos) << run.err;
    }
    struct stat info;
    ASSERT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    EXPECT_TRUE (device.isSymbolicLink());
    EXPECT_EQ (device.getLinkedTarget().getFullPathName(), "/dev/null");
    EXPECT_TRUE (folder.isDirectory());
    // Nothing else was left behind, temporary files included.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 4);
}

// "--" ends the options: a file whose name starts with a dash is an input.
TEST (RenderCommand, DoubleDashEndsTheOptions)
{
    TempFolder temp;
    const auto dashed = makeSong (temp, "-dash.wav", 0.2);
    const juce::File previous = juce::File::getCurrentWorkingDirectory();
    temp.folder.setAsCurrentWorkingDirectory();
    const auto run = render (with ({ "--quiet" }, { "--set", "quality=0", "--", "-dash.wav" }));
    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_TRUE (temp.file ("-dash.tamberlo.wav").existsAsFile());
    EXPECT_EQ (render ({ "--", "--quiet" }).status, 1); // an input named --quiet, which does not exist
}

// More channels than the chain takes: the render says which ones it uses.
TEST (RenderCommand, SaysWhichChannelsAreMastered)
{
    TempFolder temp;
    const auto file = temp.file ("quad.wav");
    ASSERT_TRUE (testaudio::writeAudio (file, testaudio::sine (4, 8820, 44100.0, 440.0, 0.5f), 44100.0, 16));
    const auto run = render (with ({ path (file), "--quiet" }));
    EXPECT_EQ (run.status, 0) << run.err;
    EXPECT_NE (run.err.find ("4 channels; the master is made from the first two"), std::string::npos) << run.err;
    EXPECT_EQ (readBack (temp.file ("quad.tamberlo.wav")).channels, 2);
}

// The command itself, in a process of its own with little memory: hostile headers end in one
// line naming the file and status 1, quickly, never in a crash or a runaway allocation.
TEST (RenderCommand, HostileInputsFailWithinBoundedMemoryAndTime)
{
    using namespace handmade;
    TempFolder temp;
    const auto flacFile = temp.file ("tone.flac");
    ASSERT_TRUE (testaudio::writeAudio (flacFile, testaudio::sine (2, 4410, 44100.0, 440.0, 0.5f), 44100.0, 16));
    juce::MemoryBlock flac;
    ASSERT_TRUE (flacFile.loadFileAsData (flac));
    auto patchedFlac = flac;
    static_cast<unsigned char*> (patchedFlac.getData())[6] = 0xff; // STREAMINFO length

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        int status;
    };
    const Case cases[] = {
        { "four-bit.wav", wav ({ { "fmt ", wavFormat (1, 1, 44100, 0, 4) }, { "data", zeros (64) } }), 1 },
        { "channels.wav", wav ({ { "fmt ", wavFormat (1, 5000, 44100, 10000, 16) }, { "data", zeros (4000) } }), 1 },
        { "channels.aiff", aiff ({ { "COMM", aiffCommon (5000, 100000, 16, 44100.0) }, { "SSND", aiffSound (zeros (4000)) } }), 1 },
        { "list.wav", wav ({ { "fmt ", wavFormat (1, 2, 44100, 4, 16) }, { "LIST", zeros (16), 0x7fffffff }, { "data", zeros (64) } }), 1 },
        { "cue.wav", wav ({ { "fmt ", wavFormat (1, 2, 44100, 4, 16) }, { "cue ", {}, 0x7fffffff } }), 1 },
        { "inst.aiff", aiff ({ { "COMM", aiffCommon (2, 10, 16, 44100.0) }, { "SSND", aiffSound (zeros (40)) }, { "INST", {}, 0x7fffffff } }), 0 },
        { "info.flac", patchedFlac, 1 },
    };
    const juce::String bin (TAMBERLO_BIN_DIR "/tamberlo-render");
    for (const auto& c : cases)
    {
        const auto file = temp.file (c.name);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        // The sanitizers reserve terabytes of address space and enforce their own allocation limit.
       #if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        const juce::String limit;
       #else
        const juce::String limit = "ulimit -v 1000000; ";
       #endif
        // A compressed source is decoded by another path for a render than for --analyze.
        const bool compressed = file.hasFileExtension ("flac");
        for (const juce::String command : { "--analyze \"$1\"", "\"$1\" -o \"$1.master.wav\" --quiet" })
        {
            if (! compressed && ! command.startsWith ("--analyze"))
                continue;
            juce::ChildProcess child;
            ASSERT_TRUE (child.start (juce::StringArray { "/bin/sh", "-c", limit + "exec timeout 60 \"$0\" " + command + " >/dev/null",
                                                          bin, file.getFullPathName() }));
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto output = child.readAllProcessOutput();
            ASSERT_TRUE (child.waitForProcessToFinish (60000)) << c.name;
            const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            EXPECT_EQ ((int) child.getExitCode(), c.status) << c.name << " " << command << ": " << output;
            EXPECT_LT (seconds, 30.0) << c.name;
            if (c.status != 0)
            {
                EXPECT_TRUE (output.startsWith ("tamberlo-render: " + file.getFullPathName().toStdString() + ": cannot read: ")) << output;
                EXPECT_EQ (output.trimEnd().indexOfChar ('\n'), -1) << output;
            }
        }
    }
    // The refused FLAC render leaves nothing behind, not even a hidden file: only the cases and
    // the tone they were made from are there.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), (int) std::size (cases) + 1);
}

// A signal while the master is being written, or while a compressed source is being decoded
// into its float file: the process ends as the signal says, and no temporary file is left
// beside the output.
TEST (RenderCommand, SignalsDuringTheWriteLeaveNoTemporaryFile)
{
    TempFolder temp;
    const std::string bin = TAMBERLO_BIN_DIR "/tamberlo-render";
    for (const auto& song : { makeSong (temp, "long.wav", 60.0), makeSong (temp, "long.flac", 60.0) })
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (song.getFileName() + " " + juce::String (signalNumber));
        const auto out = temp.file ("out" + song.getFileExtension() + juce::String (signalNumber));
        ASSERT_TRUE (out.createDirectory());
        std::vector<std::string> args { bin, path (song), "--out-dir", path (out), "--set", "quality=0", "--bits", "32", "--quiet" };
        const pid_t pid = spawnSilently (args);
        ASSERT_GT (pid, 0);

        // The temporary file appears when the write starts: the signal goes then.
        bool sawTemporary = false;
        int status = 0;
        const auto deadline = juce::Time::getMillisecondCounter() + 120000;
        while (! sawTemporary && waitpid (pid, &status, WNOHANG) == 0 && juce::Time::getMillisecondCounter() < deadline)
        {
            // The output's reservation is there from the start; the temporary comes beside it.
            sawTemporary = out.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*") == 0
                           && out.getNumberOfChildFiles (juce::File::findFiles, "*") > 1;
            if (sawTemporary)
                kill (pid, signalNumber);
            else
                usleep (200);
        }
        if (sawTemporary)
        {
            ASSERT_EQ (waitpid (pid, &status, 0), pid);
        }
        ASSERT_TRUE (sawTemporary) << "the render ended before its write could be interrupted";
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << status;
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
    }
}

// A compressed source is decoded into a float file and streamed from there: the command's
// peak memory stays where it is when the track is four times as long (a decoded copy in
// memory would add 4 bytes a sample for each copy).
TEST (RenderCommand, CompressedSourcesStreamInMemoryThatDoesNotGrow)
{
    TempFolder temp;
    const std::string bin = TAMBERLO_BIN_DIR "/tamberlo-render";
    const auto masterOf = [] (const juce::File& song) { return song.getSiblingFile (song.getFileName() + ".master.wav"); };
    const auto peakKilobytes = [&] (const juce::File& song)
    {
        std::vector<std::string> args { bin, path (song), "-o", path (masterOf (song)), "--quiet",
                                        "--set", "quality=0" };
        const pid_t pid = spawnSilently (args);
        const bool spawned = pid > 0;
        int status = -1;
        rusage usage {};
        if (spawned)
            wait4 (pid, &status, 0, &usage);
        EXPECT_TRUE (spawned && WIFEXITED (status) && WEXITSTATUS (status) == 0) << song.getFileName() << ": " << status;
        return (double) usage.ru_maxrss;
    };

    for (const juce::String format : { "flac", "ogg" })
    {
        SCOPED_TRACE (format);
        const double shortSeconds = 20.0, longSeconds = 80.0;
        const auto shortSong = makeSong (temp, "short." + format, shortSeconds);
        const auto longSong = makeSong (temp, "long." + format, longSeconds);
        const double grown = (peakKilobytes (longSong) - peakKilobytes (shortSong)) * 1024.0;
        const double oneCopyMore = (longSeconds - shortSeconds) * 44100.0 * 2 * sizeof (float);
        EXPECT_LT (grown, 0.25 * oneCopyMore) << "bytes";
        EXPECT_EQ (readBack (masterOf (longSong)).length, (juce::int64) (longSeconds * 44100.0));
    }
    // Nothing left beside the masters.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 8);
}

// Low rates put band edges and the side shelf at or above Nyquist: the master is still finite
// and sensible, the tone kept and the peak on the ceiling.
TEST (RenderCommand, LowRatesGiveAFiniteMaster)
{
    TempFolder temp;
    for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        const auto file = temp.file ("low" + juce::String ((int) rate) + ".wav");
        ASSERT_TRUE (testaudio::writeAudio (file, testaudio::sine (2, (int) rate * 3, rate, 440.0, 0.5f), rate, 16));
        const auto out = temp.file ("low" + juce::String ((int) rate) + ".out.wav");
        const auto run = render (with ({ path (file), "-o", path (out), "--bits", "32", "--quiet" }));
        ASSERT_EQ (run.status, 0) << run.err;
        const auto w = readBack (out);
        ASSERT_EQ (w.rate, rate);
        ASSERT_EQ (w.length, (juce::int64) rate * 3);
        int notFinite = 0;
        for (int c = 0; c < w.channels; ++c)
            for (int i = 0; i < (int) w.length; ++i)
                notFinite += std::isfinite (w.samples.getSample (c, i)) ? 0 : 1;
        EXPECT_EQ (notFinite, 0);
        const int middle = (int) rate;
        EXPECT_NEAR (testaudio::measureFrequency (w.samples.getReadPointer (0, middle), middle, rate), 440.0, 2.0);
        EXPECT_GT (w.samples.getRMSLevel (0, middle, middle), 0.3f);
        EXPECT_NEAR (w.samples.getMagnitude (0, (int) w.length), std::pow (10.0f, -0.3f / 20.0f), 0.01f); // the first preset's ceiling
    }
}

TEST (RenderCommand, AnalyzeReportsLoudnessAndPeaks)
{
    TempFolder temp;
    // A 1 kHz sine at -20 dBFS in both channels, starting from zero so there is no edge to
    // ring, reads -20 LUFS; its samples hit the crest.
    const auto file = temp.file ("tone.wav");
    juce::AudioBuffer<float> tone (2, 20 * 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (c, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0));
    testaudio::writeAudio (file, tone, 48000.0, 24);
    const auto run = render ({ "--analyze", path (file), "--json" });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto a = juce::JSON::parse (run.out);
    for (auto key : { "file", "channels", "sampleRate", "samples", "integratedLufs", "loudnessRange", "maxMomentaryLufs",
                      "maxShortTermLufs", "samplePeakDb", "truePeakDb" })
        EXPECT_TRUE (a.hasProperty (key)) << key;
    EXPECT_EQ ((int) a["channels"], 2);
    EXPECT_EQ ((double) a["sampleRate"], 48000.0);
    EXPECT_EQ ((int) a["samples"], 20 * 48000);
    EXPECT_NEAR ((double) a["integratedLufs"], -20.0, 0.1);
    EXPECT_NEAR ((double) a["maxShortTermLufs"], -20.0, 0.1);
    EXPECT_NEAR ((double) a["samplePeakDb"], -20.0, 0.05);
    EXPECT_NEAR ((double) a["truePeakDb"], -20.0, 0.1);

    const auto silent = temp.file ("silent.wav");
    juce::AudioBuffer<float> zeros (1, 4800);
    zeros.clear();
    testaudio::writeAudio (silent, zeros, 48000.0, 16);
    const auto quiet = juce::JSON::parse (render ({ "--analyze", path (silent), "--json" }).out);
    EXPECT_TRUE (quiet["integratedLufs"].isVoid());
    EXPECT_TRUE (quiet["samplePeakDb"].isVoid());
}

TEST (RenderCommand, JsonRenderReport)
{
    TempFolder temp;
    const auto song = makeSong (temp, "song.wav");
    const auto run = render (with ({ path (song), "--json", "--preset", "edm", "--dither", "tpdf" }));
    ASSERT_EQ (run.status, 0) << run.err;
    const auto report = juce::JSON::parse (run.out);
    EXPECT_EQ (report["input"]["file"].toString(), song.getFullPathName());
    EXPECT_EQ (report["output"]["file"].toString(), temp.file ("song.tamberlo.wav").getFullPathName());
    EXPECT_NEAR ((double) report["output"]["samplePeakDb"], -0.3, 0.01);
    EXPECT_EQ (report["settings"]["preset"].toString(), "EDM");
    EXPECT_EQ (report["settings"]["dither"].toString(), "tpdf");
    EXPECT_EQ ((double) report["settings"]["controls"]["quality"], 0.0);
    EXPECT_EQ ((double) report["settings"]["controls"]["lowGain"], 0.76);
    EXPECT_GT ((double) report["seconds"], 0.0);
}

// With a target the report says what the run reached, and the written file (16 bits, dither)
// measures the same within the tolerance.
TEST (RenderCommand, TargetLoudnessIsReachedAndReported)
{
    TempFolder temp;
    const auto song = makeSong (temp, "song.wav", 4.0);
    const auto run = render (with ({ path (song), "--json", "--quiet", "--target-lufs", "-16" }));
    ASSERT_EQ (run.status, 0) << run.err;
    const auto report = juce::JSON::parse (run.out);
    const auto target = report["loudnessTarget"];
    EXPECT_EQ ((double) target["targetLufs"], -16.0);
    EXPECT_TRUE ((bool) target["reached"]);
    EXPECT_NEAR ((double) target["reachedLufs"], -16.0, 0.2);
    EXPECT_NEAR ((double) report["output"]["integratedLufs"], -16.0, 0.2);
    EXPECT_LE ((double) report["output"]["samplePeakDb"], -0.3 + 0.01);
    EXPECT_EQ ((double) report["settings"]["targetLufs"], -16.0);
    EXPECT_TRUE (run.err.empty()) << run.err;
}

// Short bursts in silence cannot be as loud as their ceiling: one line says how far the run got,
// the master is still written and the status is 0.
TEST (RenderCommand, UnreachableTargetSaysHowFarItGot)
{
    TempFolder temp;
    const auto file = temp.file ("bursts.wav");
    auto bursts = testaudio::sine (2, 4 * 44100, 44100.0, 440.0, 0.5f);
    for (int i = 0; i < bursts.getNumSamples(); ++i)
        if (i % 44100 > 2205)
            for (int c = 0; c < 2; ++c)
                bursts.setSample (c, i, 0.0f);
    ASSERT_TRUE (testaudio::writeAudio (file, bursts, 44100.0, 16));

    const auto run = render (with ({ path (file), "--json", "--quiet", "--target-lufs", "-6", "--set", "ceiling=-6" }));
    ASSERT_EQ (run.status, 0) << run.err;
    const auto report = juce::JSON::parse (run.out);
    EXPECT_FALSE ((bool) report["loudnessTarget"]["reached"]);
    const double reached = report["loudnessTarget"]["reachedLufs"];
    EXPECT_LT (reached, -6.2);
    EXPECT_NEAR ((double) report["output"]["samplePeakDb"], -6.0, 0.01);
    const std::string lead = "tamberlo-render: " + path (file) + ": -6 LUFS not reachable under -6.0 dBFS: reached ";
    ASSERT_EQ (run.err.rfind (lead, 0), 0u) << run.err;
    EXPECT_EQ (run.err.substr (run.err.size() - 6), " LUFS\n");
    EXPECT_NEAR (std::stod (run.err.substr (lead.size())), reached, 0.051);
}

// A batch masters several inputs at once: every file is byte for byte what a one-at-a-time run
// writes, the results are listed in the order of the inputs, and a bad input fails alone.
TEST (RenderCommand, JobsWriteTheSameFilesAsOneAtATime)
{
    TempFolder temp;
    std::vector<std::string> inputs;
    for (int i = 0; i < 5; ++i)
    {
        const auto file = temp.file ("song" + juce::String (i) + ".wav");
        auto buffer = testaudio::sine (2, 30000 + 7000 * i, 44100.0, 200.0 + 150.0 * i, 0.3f + 0.1f * (float) i);
        testaudio::writeAudio (file, buffer, 44100.0, 16);
        inputs.push_back (path (file));
    }
    temp.file ("broken.wav").replaceWithText ("not audio");
    inputs.insert (inputs.begin() + 2, path (temp.file ("broken.wav")));

    std::string outs[2];
    for (int jobs : { 1, 3 })
    {
        const auto folder = temp.file ("jobs" + juce::String (jobs));
        folder.createDirectory();
        const auto run = render (with (inputs, { "--out-dir", path (folder), "--jobs", std::to_string (jobs), "--set", "quality=0.75" }));
        EXPECT_EQ (run.status, 1);
        EXPECT_NE (run.err.find (path (temp.file ("broken.wav")) + ": cannot read"), std::string::npos);
        outs[jobs == 1 ? 0 : 1] = run.out;
    }
    EXPECT_EQ (outs[1].size(), outs[0].size());
    // Each master's name and its figures.
    int names = 0;
    for (size_t at = outs[0].find (".tamberlo.wav\n"); at != std::string::npos; at = outs[0].find (".tamberlo.wav\n", at + 1))
        ++names;
    EXPECT_EQ (names, 5) << outs[0];
    for (int i = 0; i < 5; ++i)
    {
        const auto name = "song" + juce::String (i) + ".tamberlo.wav";
        juce::MemoryBlock one, many;
        ASSERT_TRUE (temp.file ("jobs1/" + name).loadFileAsData (one)) << name;
        ASSERT_TRUE (temp.file ("jobs3/" + name).loadFileAsData (many)) << name;
        EXPECT_GT (one.getSize(), 60000u);
        EXPECT_TRUE (one == many) << name;
        // Listed in input order.
        EXPECT_LT (outs[1].find ("song" + std::to_string (i) + ".tamberlo.wav"),
                   i < 4 ? outs[1].find ("song" + std::to_string (i + 1) + ".tamberlo.wav") : std::string::npos);
    }
}

// What --preview writes is what the live chain plays: never above the ceiling, and as loud as the
// master of the same file within 1 LU (libebur128), with TRUE PEAK off and on.
TEST (RenderCommand, PreviewPlaysUnderTheCeilingAsLoudAsTheMaster)
{
    TempFolder temp;
    const double rate = 48000.0;
    const auto song = temp.file ("drums.wav");
    ASSERT_TRUE (testaudio::writeAudio (song, testaudio::drumsAndChord ((int) (rate * 5.0), rate, 8), rate, 24));

    struct Reading
    {
        double lufs, truePeakDb, samplePeak;
    };
    const auto measure = [rate] (const juce::File& file)
    {
        const auto w = readBack (file);
        EXPECT_EQ (w.channels, 2);
        EXPECT_EQ (w.length, (juce::int64) (rate * 5.0));
        const auto r = referencemeter::read (w.samples, rate);
        return Reading { r.lufs, 20.0 * std::log10 (r.truePeak), (double) w.samples.getMagnitude (0, (int) w.length) };
    };

    for (const char* truePeak : { "truePeak=0", "truePeak=1" })
    {
        const auto master = temp.file (juce::String ("master-") + truePeak + ".wav");
        const auto preview = temp.file (juce::String ("preview-") + truePeak + ".wav");
        const std::vector<std::string> common { "--quiet", "--bits", "32", "--set", "ceiling=-1", "--set", truePeak };
        ASSERT_EQ (render (with ({ path (song), "-o", path (master) }, common)).status, 0) << truePeak;
        const auto run = render (with ({ path (song), "--preview", "-o", path (preview) }, common));
        ASSERT_EQ (run.status, 0) << truePeak << " " << run.err;

        const auto m = measure (master), p = measure (preview);
        EXPECT_LE (p.samplePeak, std::pow (10.0, -1.0 / 20.0)) << truePeak;
        EXPECT_NEAR (p.lufs, m.lufs, 1.0) << truePeak;
        if (juce::String (truePeak).endsWith ("1"))
        {
            EXPECT_NEAR (m.truePeakDb, -1.0, 0.05) << "the master's true peak on the ceiling";
            EXPECT_LE (p.truePeakDb, -1.0 + 0.05) << "so is the preview's";
        }
    }
}

// --preview --device-rate R writes what a device at R plays: R Hz, the region's length at R,
// and the player's rate conversion leaves no image of a tone within 100 dB of it (the
// four-point curve it replaces left images 9 to 30 dB under the tone).
TEST (RenderCommand, PreviewOnAnotherDeviceRateLeavesNoImages)
{
    // A -20 dBFS tone at the file's rate; where its first image lands on the device.
    const struct
    {
        double fileRate, deviceRate, tone, image;
    } cases[] = { { 44100, 48000, 15000, 48000 - (44100 - 15000) },
                  { 48000, 44100, 20000, 44100 - (48000 - 20000) },
                  { 44100, 96000, 15000, 44100 - 15000 },
                  { 96000, 44100, 15000, 2 * 44100 - (96000 - 15000) } };
    TempFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " Hz file on a " + juce::String (c.deviceRate) + " Hz device");
        const double seconds = 1.5;
        const auto song = temp.file ("tone" + juce::String ((int) c.fileRate) + ".wav");
        ASSERT_TRUE (testaudio::writeAudio (song, testaudio::sine (2, (int) (seconds * c.fileRate), c.fileRate, c.tone, 0.1f), c.fileRate, 32));
        const auto preview = temp.file ("preview" + juce::String ((int) c.fileRate) + "-" + juce::String ((int) c.deviceRate) + ".wav");
        const auto run = render (with ({ path (song), "--preview", "--device-rate", juce::String ((int) c.deviceRate).toStdString(),
                                         "-o", path (preview), "--quiet", "--bits", "32", "--set", "loudness=0", "--set", "compression=0" }));
        ASSERT_EQ (run.status, 0) << run.err;

        const auto w = readBack (preview);
        EXPECT_EQ (w.rate, c.deviceRate);
        EXPECT_EQ (w.length, (juce::int64) std::llround (seconds * c.deviceRate));

        // Hann-weighted correlation over the steady middle: its side lobes fall far below
        // -100 dB a few hundred hertz from the tone.
        const auto level = [&w] (double frequency)
        {
            const int from = (int) (0.4 * w.rate), to = (int) (1.3 * w.rate);
            double s = 0.0, co = 0.0, weights = 0.0;
            for (int i = from; i < to; ++i)
            {
                const double hann = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (i - from) / (to - from));
                const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * i / w.rate;
                s += hann * w.samples.getSample (0, i) * std::sin (phase);
                co += hann * w.samples.getSample (0, i) * std::cos (phase);
                weights += hann;
            }
            return 2.0 * std::hypot (s, co) / weights;
        };
        const double tone = level (c.tone);
        EXPECT_GT (20.0 * std::log10 (tone), -30.0) << "the tone plays";
        EXPECT_LT (20.0 * std::log10 (level (c.image) / tone), -100.0) << "image at " << c.image << " Hz";
    }
}
