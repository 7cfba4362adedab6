/*
 * Tests mastering towards a reference track, from the correction curve alone up to whole runs of
 * the render command. References are made by putting a generated piece through a known tilt, so
 * the expected correction is known beforehand. The first test fits a slope to the curve from
 * ReferenceMatch; the later ones render to files and compare octave bands, bytes or error text.
 * Tests that run the command declare a ControlTableKept first, since the command changes a control
 * table shared by the whole program.
 */
#include "cli/ReferenceMatch.h"
#include "base/ControlTable.h"
#include "cli/RenderCommand.h"
#include "dsp/RealFft.h"
#include "support/OctaveBands.h"
#include "support/TestAudio.h"

#include "../bench/MusicLikePiece.h"

#include "support/RenderRun.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <sstream>

using testaudio::TempFolder;

namespace
{
constexpr double pieceSeconds = 12.0;

// Every channel through an ideal zero-phase tilt of slope dB per octave about 1 kHz, times gain.
juce::AudioBuffer<float> tilted (const juce::AudioBuffer<float>& in, double rate, double slope, float gain)
{
    const int n = in.getNumSamples();
    // The transform length is the first power of two that holds the input: 12 s at 44.1 kHz is
    // 529200 samples, just over 524288, so size becomes 1048576. The zeros after the input take up
    // part of what the filter spreads past its ends.
    int size = 1;
    while (size < n)
        size *= 2;
    DSP::RealFft fft (size);
    juce::AudioBuffer<float> out (in.getNumChannels(), n);
    for (int c = 0; c < in.getNumChannels(); ++c)
    {
        // The buffer still holds the previous channel's result, so it is cleared in full;
        // otherwise the part after n would leak into this channel.
        std::fill (fft.time(), fft.time() + size, 0.0f);
        std::copy (in.getReadPointer (c), in.getReadPointer (c) + n, fft.time());
        fft.forward();
        for (int b = 0; b <= size / 2; ++b)
        {
            // Bin 0 would give log2 of zero, so everything below 20 Hz gets the gain of 20 Hz.
            // With a slope of -3 that is -3 * log2 (0.02), about +17 dB, instead of infinity.
            const double hz = std::max (20.0, b * rate / size);
            // The factor is real and positive, which leaves the phase alone. For a slope of 2, a
            // bin at 4 kHz lies two octaves up and gains 4 dB, a factor of about 1.58. Dividing by
            // size makes up for the scale of the forward and inverse pair.
            fft.spectrum()[b] *= (float) (gain * std::pow (10.0, slope * std::log2 (hz / 1000.0) / 20.0) / size);
        }
        fft.inverse();
        out.copyFrom (c, 0, fft.time(), n);
    }
    return out;
}

// Needs at least two channels. The average, unlike a sum, keeps the level of a signal that is the
// same in both.
juce::AudioBuffer<float> mono (const juce::AudioBuffer<float>& in)
{
    juce::AudioBuffer<float> out (1, in.getNumSamples());
    out.copyFrom (0, 0, in, 0, 0, in.getNumSamples());
    out.addFrom (0, 0, in, 1, 0, in.getNumSamples());
    out.applyGain (0.5f);
    return out;
}

// Slope in dB per octave of the correction over the bands from 63 Hz to 8 kHz (least squares).
double slopeOf (const DSP::MatchCurve& curve)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (int k = 0; k < DSP::MatchCurve::numBands; ++k)
    {
        const double hz = DSP::LongTermSpectrum::bandCentreHz (k);
        // The limits sit slightly outside 63 Hz and 8 kHz so that the bands at both ends are kept
        // even if their centres are not round numbers.
        if (hz < 60.0 || hz > 8100.0)
            continue;
        // Measuring x in octaves from 1 kHz makes the fitted slope come out in dB per octave.
        const double x = std::log2 (hz / 1000.0), y = curve.bandDb[(size_t) k];
        sx += x, sy += y, sxx += x * x, sxy += x * y;
        ++count;
    }
    // The points (-1, -2), (0, 0) and (1, 2) give (3 * 4 - 0) / (3 * 2 - 0) = 2. A constant offset
    // in the curve cancels out, so the reference's level does not change the slope. Fewer than two
    // bands in range would divide by zero.
    return (count * sxy - sx * sy) / (count * sxx - sx * sx);
}

// The command writes the program's control table (the live chain of a preview reads it); the
// tests that follow find it as it was.
struct ControlTableKept
{
    // Runs on every way out of the test, including the early return of a failed ASSERT, so a
    // failure here does not change the settings for later tests.
    ~ControlTableKept()
    {
        controlTable.setAll (controls);
        controlTable.setLoudnessTarget (target);
    }
    // Both values are taken when the object is constructed, so it must be declared before the
    // first render. An empty target is put back as empty.
    ControlValues controls = controlTable.snapshot();
    std::optional<float> target = controlTable.loudnessTarget();
};

using rendertest::Run;
using rendertest::render;

// A file that cannot be read gives an empty buffer and leaves rate as it was; callers start it at
// 0 so that their check of the rate fails.
juce::AudioBuffer<float> readBack (const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}
}

// A reference that is the track itself through a known tilt: the correction is that tilt,
// whatever the reference's rate and channels.
TEST (ReferenceMatch, RecoversAKnownTilt)
{
    struct Case
    {
        const char* name;
        double slope, referenceRate;
        bool monoReference;
    };
    const Case cases[] = {
        { "brighter, same rate", 2.0, 44100.0, false },
        { "darker, at 48 kHz", -3.0, 48000.0, false },
        { "brighter, mono", 1.5, 44100.0, true },
        { "flat, at 96 kHz", 0.0, 96000.0, false },
    };
    const auto track = bench::makeMusicLikePiece (44100.0, pieceSeconds);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The piece is generated at the reference's own rate, not resampled, so the tilt is the
        // only intended difference in balance. The gain of 0.3 lowers it by about 10.5 dB, which
        // the slope must not show.
        auto reference = tilted (bench::makeMusicLikePiece (c.referenceRate, pieceSeconds), c.referenceRate, c.slope, 0.3f);
        if (c.monoReference)
            reference = mono (reference);
        juce::String why;
        const auto match = ReferenceMatch::of (reference, c.referenceRate, why);
        ASSERT_TRUE (match.has_value()) << why;
        const auto curve = match->curveFor (track, 44100.0, 1.0f);
        const double slope = slopeOf (curve);
        std::printf ("[ figures  ] %s: tilt %.2f dB/octave, recovered %.2f\n", c.name, c.slope, slope);
        // A tolerance of 1 is smaller than the gentlest tilt here, 1.5, so a flat curve or one of
        // the wrong sign still fails.
        EXPECT_NEAR (slope, c.slope, 1.0);
        for (const float db : curve.bandDb)
            EXPECT_LE (std::abs (db), DSP::MatchCurve::limitDb);
    }
}

// The matched master's tonal balance is at least twice as close to the reference's as the plain
// master's at the same loudness, and within 2 dB; the JSON says the correction and the target.
TEST (ReferenceMatch, MatchedMasterTakesTheReferenceBalance)
{
    ControlTableKept kept;
    TempFolder folder;
    const double rate = 44100.0;
    const auto in = folder.file ("in.wav");
    ASSERT_TRUE (testaudio::writeAudio (in, bench::makeMusicLikePiece (rate, pieceSeconds), rate, 24));

    struct Case
    {
        const char* name;
        double rate;
        juce::AudioBuffer<float> audio;
    };
    // Another mix: the piece under a second band's drums and chord.
    auto other = bench::makeMusicLikePiece (rate, pieceSeconds, 9);
    // With both parts at 0.3, the mix peaks at no more than 0.6 as long as each part stays within
    // full scale.
    other.applyGain (0.3f);
    const auto band = testaudio::drumsAndChord (other.getNumSamples(), rate, 4);
    for (int c = 0; c < 2; ++c)
        other.addFrom (c, 0, band, c, 0, other.getNumSamples(), 0.3f);
    const Case cases[] = {
        { "the piece played again, darker by 2.5 dB/octave", rate, tilted (bench::makeMusicLikePiece (rate, pieceSeconds, 7), rate, -2.5, 0.25f) },
        { "another instrument mix", rate, other },
        { "mono at 48 kHz, brighter by 1.5 dB/octave", 48000.0,
          mono (tilted (bench::makeMusicLikePiece (48000.0, pieceSeconds, 8), 48000.0, 1.5, 0.3f)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto ref = folder.file ("ref.wav");
        ASSERT_TRUE (testaudio::writeAudio (ref, c.audio, c.rate, 24));
        const auto matchedFile = folder.file ("matched.wav"), plainFile = folder.file ("plain.wav");
        // The cases share the same file names, so --force is needed from the second one on.
        const auto matched = render ({ in.getFullPathName().toStdString(), "--match", ref.getFullPathName().toStdString(), "-o",
                                       matchedFile.getFullPathName().toStdString(), "--bits", "24", "--json", "--force" });
        ASSERT_EQ (matched.status, 0) << matched.err;
        const auto json = juce::JSON::parse (juce::String (matched.out));
        const auto& report = json["match"];
        // A missing entry has to stop the test here, since its fields would read as 0 below.
        ASSERT_TRUE (report.isObject()) << matched.out;
        EXPECT_EQ ((double) report["amount"], 1.0);
        EXPECT_EQ (report["correction"].size(), DSP::MatchCurve::numBands);
        const double target = report["targetLufs"];
        EXPECT_NEAR ((double) json["loudnessTarget"]["targetLufs"], target, 0.01);

        // The plain master aims at the loudness the matched run reported, so the comparison is of
        // tone and not of level. Two decimals put the target at most 0.005 LU off: -14.237 is
        // passed as -14.24.
        const auto plain = render ({ in.getFullPathName().toStdString(), "--target-lufs", juce::String (target, 2).toStdString(),
                                     "-o", plainFile.getFullPathName().toStdString(), "--bits", "24", "--force" });
        ASSERT_EQ (plain.status, 0) << plain.err;

        double matchedRate = 0.0, plainRate = 0.0;
        const auto matchedAudio = readBack (matchedFile, matchedRate);
        const auto plainAudio = readBack (plainFile, plainRate);
        // The master keeps the input's rate even when the reference is at 48 kHz.
        ASSERT_EQ (matchedRate, rate);
        ASSERT_EQ (plainRate, rate);
        const auto refBands = testaudio::octaveBands (c.audio, c.rate);
        const double matchedDistance = testaudio::tonalDistance (testaudio::octaveBands (matchedAudio, rate), refBands);
        const double plainDistance = testaudio::tonalDistance (testaudio::octaveBands (plainAudio, rate), refBands);
        std::printf ("[ figures  ] %s: octave-band distance to the reference, matched %.2f dB, plain %.2f dB\n", c.name,
                     matchedDistance, plainDistance);
        // The two limits cover different cases: if the plain master is 3 dB away, the matched one
        // must come within 1.5 dB; if it is 6 dB away, half would allow 3 and the fixed limit of 2
        // decides.
        EXPECT_LE (matchedDistance, 0.5 * plainDistance);
        EXPECT_LE (matchedDistance, 2.0);
    }
}

// At amount 0 the master is the plain master at the reference's loudness, bit for bit; a
// reference louder than -6 LUFS sets a target of -6.
TEST (ReferenceMatch, AmountZeroIsThePlainMasterAtTheReferenceLoudness)
{
    ControlTableKept kept;
    TempFolder folder;
    const double rate = 44100.0;
    const auto in = folder.file ("in.wav"), ref = folder.file ("ref.wav");
    ASSERT_TRUE (testaudio::writeAudio (in, bench::makeMusicLikePiece (rate, 6.0), rate, 24));
    auto loud = tilted (bench::makeMusicLikePiece (rate, 6.0, 9), rate, 3.0, 1.0f);
    // Pushes the samples towards full scale to raise the loudness above -6 LUFS: 0.25 becomes tanh
    // (2), about 0.96. The result cannot pass 1, so writing it does not clip.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < loud.getNumSamples(); ++i)
            loud.setSample (c, i, std::tanh (8.0f * loud.getSample (c, i)));
    ASSERT_TRUE (testaudio::writeAudio (ref, loud, rate, 24));

    const auto zero = folder.file ("zero.wav"), plain = folder.file ("plain.wav");
    const auto a = render ({ in.getFullPathName().toStdString(), "--match", ref.getFullPathName().toStdString(),
                             "--match-amount", "0", "-o", zero.getFullPathName().toStdString(), "--json" });
    ASSERT_EQ (a.status, 0) << a.err;
    // Exact equality is right because the target is the limit itself, not a measured loudness.
    EXPECT_EQ ((double) juce::JSON::parse (juce::String (a.out))["match"]["targetLufs"], -6.0);
    const auto b = render ({ in.getFullPathName().toStdString(), "--target-lufs", "-6", "-o", plain.getFullPathName().toStdString() });
    ASSERT_EQ (b.status, 0) << b.err;
    // Whole files are compared, headers included, so both runs must leave the output format and
    // bit depth at the same defaults.
    juce::MemoryBlock x, y;
    ASSERT_TRUE (zero.loadFileAsData (x) && plain.loadFileAsData (y));
    EXPECT_TRUE (x == y);
}

// A reference that cannot serve is refused on one line before anything is written.
TEST (ReferenceMatch, BadReferencesAreRefused)
{
    ControlTableKept kept;
    TempFolder folder;
    const double rate = 44100.0;
    const auto in = folder.file ("in.wav");
    ASSERT_TRUE (testaudio::writeAudio (in, bench::makeMusicLikePiece (rate, 4.0), rate, 16));
    const auto text = folder.file ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));
    const auto silent = folder.file ("silent.flac");
    // Five seconds is well over the 3 second minimum, so only the silence can be the reason for
    // the refusal. The buffer's constructor does not zero its samples, hence the clear.
    juce::AudioBuffer<float> zeros (2, (int) (5 * rate));
    zeros.clear();
    ASSERT_TRUE (testaudio::writeAudio (silent, zeros, rate, 16));
    const auto shortOne = folder.file ("short.aiff");
    ASSERT_TRUE (testaudio::writeAudio (shortOne, bench::makeMusicLikePiece (rate, 2.5), rate, 16));

    struct Case
    {
        juce::File reference;
        const char* says;
    };
    const Case cases[] = {
        { text, "cannot read" },
        { folder.file ("missing.wav"), "cannot read" },
        { silent, "silent" },
        { shortOne, "shorter than 3 seconds" },
    };
    // One output path serves all the cases: as each is refused before writing, it must still be
    // absent after every run.
    const auto out = folder.file ("out.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reference.getFileName());
        const auto run = render ({ in.getFullPathName().toStdString(), "--match", c.reference.getFullPathName().toStdString(), "-o",
                                   out.getFullPathName().toStdString() });
        // Status 1 means that an input failed; bad usage of the command gives 2.
        EXPECT_EQ (run.status, 1);
        EXPECT_NE (run.err.find (c.says), std::string::npos) << run.err;
        // Exactly one newline means the reason is a single complete line, even when it quotes the
        // file's path.
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE (run.out.empty());
        EXPECT_FALSE (out.exists());
    }
}
