/*
 * Runs the render command on short made-up tracks in a temporary folder and judges the album
 * option by what comes out: the masters, the messages and the JSON. Where sound matters, the
 * masters are read back and measured afresh, or the figures are taken from the JSON lines. The
 * step tests share one set of inputs, ordered from loudest to quietest, and depend on that order
 * when they subtract neighbouring loudness values. Each test has its own folder, so none sees
 * another's files.
 */
#include "cli/RenderCommand.h"
#include "dsp/AudioAnalysis.h"
#include "dsp/LoudnessMeter.h"
#include "support/TestAudio.h"

#include "support/RenderRun.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <sstream>

using testaudio::TempFolder;

namespace
{
using rendertest::Run;
using rendertest::render;
using rendertest::path;


// Decodes the whole file to floating point. A file that no reader accepts gives an empty buffer
// and leaves rate as the caller set it, so callers must check for samples before they use the
// rate.
juce::AudioBuffer<float> read (const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    return b;
}

// The same piece at three levels, 6 dB apart.
std::vector<juce::File> makeSteps (const TempFolder& temp)
{
    // The piece is made once and only scaled, so the tracks differ in level and nothing else. The
    // names drop the sign: -6 gives step6.wav, then step12.wav and step18.wav. The files last only
    // as long as the caller's temporary folder.
    std::vector<juce::File> files;
    const auto piece = testaudio::drumsAndChord (6 * 44100, 44100.0, 7);
    for (const int db : { -6, -12, -18 })
    {
        auto b = piece;
        b.applyGain (juce::Decibels::decibelsToGain ((float) db));
        files.push_back (temp.file ("step" + juce::String (-db) + ".wav"));
        testaudio::writeAudio (files.back(), b, 44100.0, 24);
    }
    return files;
}
}

// An album keeps the steps between its tracks and puts only its loudest peak on the ceiling;
// with a target, the loudness of all its tracks together lands there. Mastered one by one,
// each track is brought up on its own and the steps collapse.
TEST (AlbumRender, KeepsTheStepsBetweenItsTracksUnderOneCeiling)
{
    struct Case
    {
        const char* name;
        bool album;
        // Empty means no loudness target; it is passed to the command as "off".
        std::optional<float> target;
    };
    const Case cases[] = { { "album", true, {} }, { "album at -14 LUFS", true, -14.0f }, { "one by one", false, {} } };
    // Must agree with the ceiling=-1 given in the arguments below, as the peak checks compare
    // against this constant.
    constexpr float ceiling = -1.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        const auto inputs = makeSteps (temp);
        const auto out = temp.file ("out");
        out.createDirectory();
        std::vector<std::string> args { "--quiet", "--bits", "24", "--set", "ceiling=-1", "--set", "truePeak=1",
                                        "--target-lufs", c.target ? juce::String (*c.target).toStdString() : "off", "--out-dir", path (out) };
        if (c.album)
            args.push_back ("--album");
        for (const auto& f : inputs)
            args.push_back (path (f));
        const auto run = render (args);
        ASSERT_EQ (run.status, 0) << run.err;
        // The masters and nothing else: no float file or kept work of a target's renders.
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories), (int) inputs.size());

        std::vector<AudioAnalysis> masters;
        // Collects the gating blocks of all three masters, so the loudness is gated over the album
        // as a whole. An average of the three LUFS figures would be another number, since quiet
        // blocks are then judged against their own track only.
        DSP::LoudnessMeter::GatingBlocks together;
        float loudestPeak = -300.0f;
        for (const auto& f : inputs)
        {
            double rate = 0.0;
            const auto master = read (out.getChildFile (f.getFileNameWithoutExtension() + ".tamberlo.wav"), rate);
            ASSERT_GT (master.getNumSamples(), 0);
            masters.push_back (AudioAnalysis::measure (master, rate));
            // A new meter for each track, so no gating block spans the end of one master and the
            // start of the next.
            DSP::LoudnessMeter meter;
            meter.prepare (rate, 0);
            meter.process (master);
            together.add (meter.gatingBlocks());
            // The small margin allows for measuring differences: with the ceiling at -1, a true
            // peak up to -0.98 dBTP passes.
            EXPECT_LE (masters.back().truePeakDb, ceiling + 0.02f);
            loudestPeak = std::max (loudestPeak, masters.back().truePeakDb);
        }
        // Positive when the earlier track is louder: masters at -11, -17 and -23 LUFS would give
        // steps of 6 and 6, as in the inputs.
        const float step1 = masters[0].integratedLufs - masters[1].integratedLufs;
        const float step2 = masters[1].integratedLufs - masters[2].integratedLufs;
        std::printf ("  %s: masters %.2f %.2f %.2f LUFS (steps %.2f %.2f), true peaks %.2f %.2f %.2f dBTP, together %.2f LUFS\n",
                     c.name, masters[0].integratedLufs, masters[1].integratedLufs, masters[2].integratedLufs, step1, step2,
                     masters[0].truePeakDb, masters[1].truePeakDb, masters[2].truePeakDb, together.integrated());
        if (c.album)
        {
            EXPECT_NEAR (step1, 6.0f, 0.5f);
            EXPECT_NEAR (step2, 6.0f, 0.5f);
            // The loudest track meets the ceiling as a single master would.
            EXPECT_GT (loudestPeak, ceiling - 0.3f);
        }
        else
        {
            // The inputs were 6 dB apart, so a step within 0.5 dB of zero shows that each track
            // was levelled without regard to the others.
            EXPECT_NEAR (step1, 0.0f, 0.5f);
            EXPECT_NEAR (step2, 0.0f, 0.5f);
        }
        if (c.target)
        {
            EXPECT_NEAR (together.integrated(), *c.target, 0.3f);
        }
    }
}

// An album of one track is that track's own master, bit for bit.
TEST (AlbumRender, OfOneTrackIsTheSingleMaster)
{
    TempFolder temp;
    const auto song = temp.file ("song.wav");
    testaudio::writeAudio (song, testaudio::drumsAndChord (3 * 44100, 44100.0, 3), 44100.0, 16);
    const auto single = temp.file ("single.wav"), albumDir = temp.file ("album");
    albumDir.createDirectory();
    // The second round writes to the same two paths as the first, which is why both renders need
    // --force.
    for (const char* target : { "off", "-12" })
    {
        SCOPED_TRACE (target);
        ASSERT_EQ (render ({ "--quiet", "--force", "--target-lufs", target, path (song), "-o", path (single) }).status, 0);
        // With --album, -o names a folder and the master's name is made from the input's; in the
        // single render above it names the file itself.
        const auto run = render ({ "--quiet", "--force", "--target-lufs", target, "--album", path (song), "-o", path (albumDir) });
        ASSERT_EQ (run.status, 0) << run.err;
        juce::MemoryBlock a, b;
        single.loadFileAsData (a);
        albumDir.getChildFile ("song.tamberlo.wav").loadFileAsData (b);
        // A plain WAV header takes 44 bytes, so this asks for more than a header. It also keeps
        // two files that failed to load from passing as equal empty blocks.
        EXPECT_GT (a.getSize(), 44u);
        EXPECT_TRUE (a == b);
    }
}

// The level decision needs every track: one that cannot be read stops the album before any
// master is written, and says which.
TEST (AlbumRender, AnUnreadableTrackStopsTheAlbum)
{
    TempFolder temp;
    const auto inputs = makeSteps (temp);
    const auto broken = temp.file ("broken.wav");
    // Has the RIFF and WAVE marks where a WAV file carries them, but no valid chunks after them,
    // so the name and the first bytes look right and reading still fails.
    broken.replaceWithText ("RIFF....WAVEnot audio");
    const auto out = temp.file ("out");
    out.createDirectory();
    // The broken track stands between two good ones, so neither a track given before it nor one
    // given after it may leave a master.
    const auto run = render ({ "--quiet", "--album", "--out-dir", path (out), path (inputs[0]), path (broken), path (inputs[1]) });
    EXPECT_EQ (run.status, 1);
    EXPECT_NE (run.err.find ("broken.wav"), std::string::npos) << run.err;
    EXPECT_NE (run.err.find ("album"), std::string::npos) << run.err;
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 0);
    // Unlike the count above, this one includes hidden files, so a temporary under a dotted name
    // is found as well.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles, "*"), 0) << "a temporary was left";
}

// The summary says the album's own figures.
TEST (AlbumRender, JsonEndsWithTheAlbumsFigures)
{
    TempFolder temp;
    const auto inputs = makeSteps (temp);
    const auto out = temp.file ("out");
    out.createDirectory();
    const auto run = render ({ "--json", "--album", "--target-lufs", "-16", "--out-dir", path (out), path (inputs[0]), path (inputs[2]) });
    ASSERT_EQ (run.status, 0) << run.err;
    // The search runs from the end because the album's figures come last. The text from there on
    // is parsed by itself, since the output as a whole holds more than one JSON object.
    const auto at = run.out.rfind ("{\"album\":");
    ASSERT_NE (at, std::string::npos) << run.out;
    const auto last = run.out.substr (at);
    const auto album = juce::JSON::parse (last)["album"];
    EXPECT_EQ ((int) album["tracks"], 2);
    EXPECT_NEAR ((double) album["integratedLufs"], -16.0, 0.25);
    EXPECT_TRUE ((bool) album["reached"]);
    // Spelled with a space and the value true, so the summary found above, whose "album" is an
    // object, cannot satisfy this check.
    EXPECT_NE (run.out.find ("\"album\": true"), std::string::npos);
}

// An album of MP3s keeps its steps too, and every track's decoded true peak stays under the
// ceiling (a track over it once decoded is encoded again, quieter by the excess).
TEST (AlbumRender, Mp3TracksKeepTheStepsAndTheirDecodedPeaksUnderTheCeiling)
{
    TempFolder temp;
    const auto inputs = makeSteps (temp);
    const auto out = temp.file ("out");
    out.createDirectory();
    const auto run = render ({ "--json", "--album", "--format", "mp3", "--set", "ceiling=-1", "--set", "truePeak=1", "--target-lufs", "-14",
                               "--out-dir", path (out), path (inputs[0]), path (inputs[1]), path (inputs[2]) });
    ASSERT_EQ (run.status, 0) << run.err;
    std::vector<double> lufs;
    std::istringstream lines (run.out);
    for (std::string line; std::getline (lines, line);)
    {
        const auto o = juce::JSON::parse (line);
        // Only lines with figures for the decoded MP3 count as tracks; others, such as the album's
        // summary, are passed over.
        if (o["decoded"].isObject())
        {
            lufs.push_back ((double) o["output"]["integratedLufs"]);
            EXPECT_LE ((double) o["decoded"]["truePeakDb"], -1.0 + 0.01) << line;
            std::printf ("  MP3 track: %.2f LUFS, decoded true peak %.2f dBTP after %d encodings\n", lufs.back(),
                         (double) o["decoded"]["truePeakDb"], (int) o["decoded"]["encodings"]);
        }
    }
    // Exactly one such line for each input; the differences below index all three, so a wrong
    // count must stop the test here.
    ASSERT_EQ (lufs.size(), 3u) << run.out;
    EXPECT_NEAR (lufs[0] - lufs[1], 6.0, 0.5);
    EXPECT_NEAR (lufs[1] - lufs[2], 6.0, 0.5);
    for (const auto& f : inputs)
        EXPECT_TRUE (out.getChildFile (f.getFileNameWithoutExtension() + ".tamberlo.mp3").existsAsFile());
}
