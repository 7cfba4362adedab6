#include "export/AudioExportWriter.h"
#include "export/Mp3Encoder.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

using testaudio::TempFolder;

namespace
{
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// The integers a reader of the file gets (JUCE reads both formats left-justified in 32 bits).
std::vector<int> integersOf (const juce::File& file)
{
    auto reader = openReader (file);
    if (reader == nullptr)
        return {};
    const int n = (int) reader->lengthInSamples;
    std::vector<int> left ((size_t) n), right ((size_t) n);
    int* channels[] = { left.data(), right.data() };
    reader->read (channels, 2, 0, n, false);
    left.insert (left.end(), right.begin(), right.end());
    return left;
}

// A master pushed to its ceiling with bright content, as a limited master is: lossy coding
// makes its decoded peaks overshoot.
juce::AudioBuffer<float> hotMaster (double rate, float ceilingDb)
{
    auto b = testaudio::drumsAndChord ((int) (3.0 * rate), rate, 7);
    const float ceiling = std::pow (10.0f, ceilingDb / 20.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, ceiling * std::tanh (3.0f * b.getSample (c, i)));
    return b;
}
}

TEST (DeliveryFormats, FlacDecodesToExactlyTheWavSamples)
{
    TempFolder temp;
    const double rate = 48000.0;
    const auto master = testaudio::drumsAndChord (30000, rate, 3);
    for (const int bits : { 16, 24 })
    {
        ExportSettings settings;
        settings.bitDepth = bits;
        settings.dither = DitherType::triangular;
        const auto wav = temp.file ("m" + juce::String (bits) + ".wav");
        const auto flac = temp.file ("m" + juce::String (bits) + ".flac");
        ASSERT_TRUE (AudioExportWriter::write (master, rate, wav, settings).ok);
        settings.extension = "flac";
        const auto written = AudioExportWriter::write (master, rate, flac, settings);
        ASSERT_TRUE (written.ok) << written.error;
        EXPECT_EQ (openReader (flac)->getFormatName(), "FLAC file");
        EXPECT_EQ ((int) openReader (flac)->bitsPerSample, bits);
        const auto a = integersOf (wav), b = integersOf (flac);
        ASSERT_EQ (a.size(), (size_t) 2 * 30000);
        EXPECT_TRUE (a == b) << bits << "-bit FLAC differs from the WAV";
    }
}

TEST (DeliveryFormats, RefusedBeforeAnyWork)
{
    const struct
    {
        const char* extension;
        int bits, bitrate;
        double rate;
        const char* says;
    } cases[] = {
        { "flac", 32, 320, 44100.0, "16 or 24 bits" },
        { "mp3", 16, 320, 96000.0, "up to 48000 Hz" },
        { "mp3", 16, 100, 44100.0, "bit rates" },
        { "ogg", 16, 320, 44100.0, "wav, aiff, flac or mp3" },
    };
    for (const auto& c : cases)
    {
        ExportSettings s;
        s.extension = c.extension;
        s.bitDepth = c.bits;
        s.mp3Bitrate = c.bitrate;
        EXPECT_TRUE (s.refusal (c.rate).contains (c.says)) << c.extension << " " << s.refusal (c.rate);
    }
    ExportSettings fine;
    fine.extension = "mp3";
    EXPECT_TRUE (fine.refusal (44100.0).isEmpty());
}

TEST (DeliveryFormats, Mp3KeepsItsLengthAndItsDecodedPeakUnderTheCeiling)
{
    TempFolder temp;
    for (const double rate : { 44100.0, 48000.0 })
    {
        const float ceilingDb = -1.0f;
        const auto master = hotMaster (rate, -0.1f);
        ExportSettings settings;
        settings.extension = "mp3";
        settings.codecCeilingDb = ceilingDb;
        const auto file = temp.file ("hot" + juce::String ((int) rate) + ".mp3");
        const auto result = AudioExportWriter::write (master, rate, file, settings);
        ASSERT_TRUE (result.ok) << result.error;

        const auto decoded = Mp3Encoder::measureDecoded (file);
        ASSERT_TRUE (decoded.has_value());
        // The LAME tag lets a decoder take the encoder's delay and padding out.
        EXPECT_LE (std::abs (decoded->frames - (juce::int64) master.getNumSamples()), 1152) << rate;
        const double peakDb = 20.0 * std::log10 (decoded->truePeak);
        EXPECT_LE (peakDb, ceilingDb + 0.05) << "decoded true peak over the ceiling at " << rate;
        ASSERT_TRUE (result.decodedTruePeakDb.has_value());
        EXPECT_NEAR (*result.decodedTruePeakDb, peakDb, 1.0e-3) << "the report is the file's own peak";
        EXPECT_GE (result.encodings, 2) << "a master 0.9 dB over the ceiling is encoded again";
        EXPECT_LE (result.encodings, AudioExportWriter::maximumEncodings);
        EXPECT_GT (peakDb, ceilingDb - 1.0) << "lowered by about the excess, not far more";
    }
}

TEST (DeliveryFormats, Mp3UnderItsCeilingIsEncodedOnce)
{
    TempFolder temp;
    const double rate = 44100.0;
    const auto master = testaudio::sine (2, 44100, rate, 440.0, 0.25f);
    ExportSettings settings;
    settings.extension = "mp3";
    settings.mp3Bitrate = 128;
    settings.codecCeilingDb = -1.0f;
    const auto result = AudioExportWriter::write (master, rate, temp.file ("quiet.mp3"), settings);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.encodings, 1);
    // 128 kbps for one second: about 16 kB.
    EXPECT_NEAR ((double) temp.file ("quiet.mp3").getSize(), 16000.0, 2500.0);
}
