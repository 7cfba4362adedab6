#include "cli/RenderCommand.h"
#include "export/AudioTags.h"
#include "export/Mp3Encoder.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <sstream>

using testaudio::TempFolder;

namespace
{
struct Run
{
    int status;
    std::string out, err;
};

Run render (std::vector<std::string> args)
{
    std::ostringstream out, err;
    const int status = runRenderCommand (args, out, err, false);
    return { status, out.str(), err.str() };
}

std::string path (const juce::File& f) { return f.getFullPathName().toStdString(); }

juce::File makeSong (const TempFolder& temp, const juce::String& name)
{
    const auto file = temp.file (name);
    testaudio::writeAudio (file, testaudio::drumsAndChord (3 * 44100, 44100.0, 5), 44100.0, 16);
    return file;
}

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
    ASSERT_FALSE (peak.isVoid()) << run.out;
    EXPECT_LE ((double) peak, -1.0 + 0.05);
    const auto decoded = Mp3Encoder::measureDecoded (mp3);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_NEAR (20.0 * std::log10 (decoded->truePeak), (double) peak, 0.01);
    EXPECT_LE (std::abs (decoded->frames - 3 * 44100), 1152);
}

TEST (RenderDeliverables, TagsCarriedOverAndSetByTheCommand)
{
    TempFolder temp;
    const auto song = makeSong (temp, "plain.wav");
    // A tagged FLAC source made by another program.
    const auto tagged = temp.file ("tagged.flac");
    const std::string make = "ffmpeg -v error -y -i '" + path (song) + "' -metadata title='Nocturne' -metadata artist='Ärtist' '"
                             + path (tagged) + "'";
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
        EXPECT_EQ (run.status, 2) << args[1] << " " << args[2];
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_FALSE (temp.file ("song.tamberlo.flac").exists());
}
