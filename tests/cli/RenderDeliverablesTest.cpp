/*
 * Runs the render command on a short synthetic song and checks what it leaves behind: the status,
 * the text on its error and output streams, and the files themselves. Each test works in its own
 * TempFolder, writes its source there, and passes an argument list to render, whose Run result is
 * checked before any output is opened. Results are then read back by separate means, through JUCE
 * readers, Mp3Encoder::measureDecoded or AudioTags::read, so a claim by the command is not taken
 * as proof.
 */
#include "cli/RenderCommand.h"
#include "export/AudioTags.h"
#include "export/Mp3Encoder.h"
#include "support/TestAudio.h"

#include "support/RenderRun.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

using testaudio::TempFolder;

namespace
{
using rendertest::Run;
using rendertest::render;
using rendertest::path;


// Writes three seconds at 44100 Hz, 132300 frames, as 16-bit audio. The length checks below count
// on that figure. Calling it again with the same name in one folder reuses the path.
juce::File makeSong (const TempFolder& temp, const juce::String& name)
{
    const auto file = temp.file (name);
    testaudio::writeAudio (file, testaudio::drumsAndChord (3 * 44100, 44100.0, 5), 44100.0, 16);
    return file;
}

// Returns the samples as integers, the whole left channel followed by the whole right, so 132300
// frames give 264600 values. Integers allow an exact comparison with no float rounding. A file
// that no reader can open gives an empty vector.
std::vector<int> integersOf (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    const int n = (int) reader->lengthInSamples;
    std::vector<int> left ((size_t) n), right ((size_t) n);
    int* channels[] = { left.data(), right.data() };
    reader->read (channels, 2, 0, n, false);
    left.insert (left.end(), right.begin(), right.end());
    return left;
}
}

// Both renders use the same bits and dither and differ only in container, so equality also
// requires the dither noise to repeat from run to run.
TEST (RenderDeliverables, FlacMasterHoldsTheWavMastersSamples)
{
    TempFolder temp;
    const auto song = makeSong (temp, "song.wav");
    const auto wav = temp.file ("m.wav"), flac = temp.file ("m.flac");
    const std::vector<std::string> common { "--quiet", "--bits", "24", "--dither", "tpdf" };
    auto args = common;
    args.insert (args.end(), { path (song), "-o", path (wav) });
    ASSERT_EQ (render (args).status, 0);
    args = common;
    args.insert (args.end(), { path (song), "-o", path (flac), "--format", "flac" });
    const auto run = render (args);
    ASSERT_EQ (run.status, 0) << run.err;
    const auto a = integersOf (wav);
    // Two unreadable files would both give empty vectors and compare equal, so this must come
    // before the comparison.
    ASSERT_FALSE (a.empty());
    EXPECT_TRUE (a == integersOf (flac));
}

TEST (RenderDeliverables, Mp3ReportsItsDecodedPeakUnderTheCeiling)
{
    TempFolder temp;
    const auto song = makeSong (temp, "song.wav");
    const auto mp3 = temp.file ("m.mp3");
    const auto run = render ({ path (song), "-o", path (mp3), "--format", "mp3", "--set", "ceiling=-1", "--json" });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto report = juce::JSON::parse (run.out);
    const auto peak = report["decoded"]["truePeakDb"];
    // A missing JSON key yields a void var, which would convert to 0.0 below; stopping here shows
    // the output instead.
    ASSERT_FALSE (peak.isVoid()) << run.out;
    EXPECT_LE ((double) peak, -1.0 + 0.05);
    const auto decoded = Mp3Encoder::measureDecoded (mp3);
    ASSERT_TRUE (decoded.has_value());
    // measureDecoded gives a linear peak while the report is in dB: a peak of 0.891 becomes about
    // -1.0.
    EXPECT_NEAR (20.0 * std::log10 (decoded->truePeak), (double) peak, 0.01);
    // MP3 codes audio in frames of 1152 samples, so the decoded length may differ from 132300 by
    // up to one frame either way.
    EXPECT_LE (std::abs (decoded->frames - 3 * 44100), 1152);
}

// Covers three outcomes in one render: title is carried over from the source, album is added by
// the command, and artist is in the source but removed.
TEST (RenderDeliverables, TagsCarriedOverAndSetByTheCommand)
{
    TempFolder temp;
    const auto song = makeSong (temp, "plain.wav");
    // A tagged FLAC source made by another program.
    const auto tagged = temp.file ("tagged.flac");
    const std::string make = "ffmpeg -v error -y -i '" + path (song) + "' -metadata title='Nocturne' -metadata artist='Ärtist' '"
                             + path (tagged) + "'";
    // Needs an ffmpeg that the shell can find; without one the test fails here, before any render.
    ASSERT_EQ (std::system (make.c_str()), 0);
    const auto out = temp.file ("m.mp3");
    const auto run = render ({ path (tagged), "-o", path (out), "--format", "mp3", "--quiet", "--tag", "album=Night Pieces",
                               "--tag", "artist=" });
    ASSERT_EQ (run.status, 0) << run.err;
    juce::String warning;
    const auto tags = AudioTags::read (out, warning);
    ASSERT_TRUE (tags.has_value()) << warning;
    EXPECT_EQ (tags->get ("title"), "Nocturne");
    EXPECT_EQ (tags->get ("album"), "Night Pieces");
    EXPECT_TRUE (tags->get ("artist").isEmpty()) << "an empty --tag value removes the tag";
}

TEST (RenderDeliverables, BadFormatChoicesAreUsageErrors)
{
    TempFolder temp;
    const auto song = makeSong (temp, "song.wav");
    const std::vector<std::vector<std::string>> cases {
        { path (song), "--format", "flac", "--bits", "32" },
        { path (song), "--format", "ogg" },
        { path (song), "--bitrate", "320" },
        { path (song), "--format", "mp3", "--bitrate", "100" },
        { path (song), "--format", "mp3", "--rate", "96000" },
        { path (song), "--tag", "composer=X" },
    };
    for (const auto& args : cases)
    {
        const auto run = render (args);
        // The message reads args[1] and args[2], so a new case needs at least three arguments.
        EXPECT_EQ (run.status, 2) << args[1] << " " << args[2];
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_FALSE (temp.file ("song.tamberlo.flac").exists());
}

// A source whose tag block is damaged is mastered all the same: one line says so, and the
// master carries no tags rather than garbled ones.
TEST (RenderDeliverables, ASourceWithDamagedTagsMastersWithoutThem)
{
    TempFolder temp;
    struct Case
    {
        const char* name;
        juce::String format;
        const char* marker;
        int offset;
        std::vector<unsigned char> bytes;
    };
    // Each patch starts offset bytes after the start of marker. Offset 4 skips a four-letter id to
    // reach the size field, and offset 6 does the same in an ID3 header, while offset 0 overwrites
    // the frame id itself. RIFF sizes are little-endian and AIFF sizes big-endian, so f0 ff ff 7f
    // and 7f ff ff f0 both mean 2147483632, far more than the file holds.
    const Case cases[] = {
        { "LIST chunk past the end", "wav", "LIST", 4, { 0xf0, 0xff, 0xff, 0x7f } },
        { "ID3 frame of garbage", "wav", "TIT2", 0, { '#', 0x01, '?', 0xff } },
        { "ID3 frame past its tag", "mp3", "TPE1", 4, { 0x7f, 0x7f, 0x7f, 0x7f } },
        // The decoder would skip the whole file with the tag.
        { "ID3 tag past the end", "mp3", "ID3", 6, { 0x7f, 0x7f, 0x7f, 0x7f } },
        { "NAME chunk past the end", "aiff", "NAME", 4, { 0x7f, 0xff, 0xff, 0xf0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto song = makeSong (temp, "song.wav");
        const auto source = temp.file (juce::String (c.name).replaceCharacter (' ', '-') + "." + c.format);
        ASSERT_EQ (render ({ "--quiet", "--force", path (song), "-o", path (source), "--format", c.format.toStdString(), "--tag", "title=Title",
                             "--tag", "artist=Artist" })
                       .status,
                   0);
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        // The explicit length keeps the search going past zero bytes in the binary data.
        const std::string text ((const char*) data.getData(), data.getSize());
        const auto at = text.find (c.marker);
        ASSERT_NE (at, std::string::npos);
        // Overwrites in place, so the file keeps its size and the audio bytes do not move.
        std::memcpy ((char*) data.getData() + at + (size_t) c.offset, c.bytes.data(), c.bytes.size());
        source.replaceWithData (data.getData(), data.getSize());

        const auto master = temp.file ("master.wav");
        const auto run = render ({ "--quiet", "--force", path (source), "-o", path (master) });
        ASSERT_EQ (run.status, 0) << run.err;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> songReader (formats.createReaderFor (song)),
            masterReader (formats.createReaderFor (master));
        ASSERT_TRUE (songReader != nullptr && masterReader != nullptr);
        // For the mp3 sources this is strict: 132300 is not a multiple of 1152, so padding left by
        // the encoder would show as extra length.
        EXPECT_EQ (masterReader->lengthInSamples, songReader->lengthInSamples) << "the audio is all there";
        EXPECT_NE (run.err.find ("damaged"), std::string::npos) << run.err;
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        juce::String warning;
        const auto tags = AudioTags::read (master, warning);
        // A value that is present but empty means the master was readable and held no tags, unlike
        // a failed read.
        ASSERT_TRUE (tags.has_value()) << warning;
        EXPECT_TRUE (tags->isEmpty());
    }
}
