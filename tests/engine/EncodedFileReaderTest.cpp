#include "engine/EncodedFileReader.h"
#include "engine/IProcessor.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <random>

using testaudio::TempFolder;

namespace
{
// Noise with a soft top, different in each channel: no period for a correlation to lock onto
// at the wrong lag, and nothing above the band a low-rate MP3 keeps.
juce::AudioBuffer<float> material (int channels, int length, double rate)
{
    juce::AudioBuffer<float> b (channels, length);
    std::mt19937 random (29);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    const float a = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * 2500.0 / rate);
    for (int c = 0; c < channels; ++c)
    {
        float y1 = 0.0f, y2 = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            y1 = a * y1 + (1.0f - a) * dist (random);
            y2 = a * y2 + (1.0f - a) * y1;
            b.setSample (c, i, 2.0f * y2);
        }
    }
    return b;
}

bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command, 0) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

// The lag (within +-range) at which the decoded channel best matches the source.
int bestLag (const float* source, const float* decoded, int length, int range)
{
    int best = 0;
    double bestValue = -1.0e300;
    for (int lag = -range; lag <= range; ++lag)
    {
        double sum = 0.0;
        for (int i = std::max (0, -lag); i < length && i + lag < length; ++i)
            sum += (double) source[i] * decoded[i + lag];
        if (sum > bestValue)
            bestValue = sum, best = lag;
    }
    return best;
}

std::shared_ptr<IProcessor> load (const juce::File& file)
{
    auto processor = std::make_shared<IProcessor>();
    processor->loadFile (file.getFullPathName());
    return processor;
}

juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::File firstBytes (const juce::File& from, size_t count, const juce::File& to)
{
    const auto bytes = contents (from);
    to.replaceWithData (bytes.getData(), std::min (count, bytes.getSize()));
    return to;
}
}

// What LAME writes decodes to the source's length, lined up with it to the sample: the
// encoder's delay and padding, which its header records, are taken out.
TEST (EncodedFileReaderMp3, LameModesDecodeToTheSourceLengthAndAlignment)
{
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        juce::StringArray options;
    };
    const Case cases[] = {
        { "VBR -V2", 44100.0, 2, { "-V2" } },
        { "CBR 128", 44100.0, 2, { "-b", "128" } },
        { "CBR 320", 44100.0, 2, { "-b", "320" } },
        { "MPEG-2 at 22.05 kHz", 22050.0, 2, { "-b", "64" } },
        // At 16 kbit/s a frame is too small for LAME to write its header in.
        { "MPEG-2.5 mono at 8 kHz", 8000.0, 1, { "-b", "24" } },
        { "free format", 44100.0, 2, { "--freeformat", "-b", "400" } },
    };
    TempFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Not a whole number of frames: the padding at the end has to be cut too.
        const int length = (int) (c.rate * 1.5) + 77;
        const auto source = material (c.channels, length, c.rate);
        const auto wav = temp.file ("source.wav"), mp3 = temp.file ("coded.mp3");
        ASSERT_TRUE (testaudio::writeAudio (wav, source, c.rate, 24));
        auto command = juce::StringArray { "lame", "--quiet", "--noreplaygain" };
        command.addArray (c.options);
        command.addArray ({ wav.getFullPathName(), mp3.getFullPathName() });
        ASSERT_TRUE (run (command));

        const auto processor = load (mp3);
        ASSERT_FALSE (processor->hasLoadFailed()) << processor->getLoadError();
        EXPECT_EQ (processor->sourceSampleRate, c.rate);
        EXPECT_EQ (processor->numChannels, c.channels);
        EXPECT_EQ (processor->numSamples, length);
        EXPECT_EQ (processor->getLoadError(), "");
        const auto& decoded = *processor->sourceBuffer;
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (bestLag (source.getReadPointer (ch), decoded.getReadPointer (ch), std::min (length, decoded.getNumSamples()), 1200), 0)
                << "channel " << ch;

        // The command's reader gives the same frames.
        EncodedFileReader reader (mp3);
        ASSERT_EQ (reader.error(), "");
        juce::int64 at = 0;
        bool same = true;
        EXPECT_EQ (reader.decode ([&] (const juce::AudioBuffer<float>& piece, int n)
        {
            for (int ch = 0; ch < c.channels; ++ch)
                same = same && std::equal (piece.getReadPointer (ch), piece.getReadPointer (ch) + n, decoded.getReadPointer (ch, (int) at));
            at += n;
            return true;
        }), length);
        EXPECT_TRUE (same);
    }
}

// Layer II (ffmpeg's encoder writes no gapless header): read at its rate, whole.
TEST (EncodedFileReaderMp3, ReadsLayerTwo)
{
    TempFolder temp;
    const auto source = material (2, 48000, 48000.0);
    const auto wav = temp.file ("source.wav"), mp2 = temp.file ("coded.mp2");
    ASSERT_TRUE (testaudio::writeAudio (wav, source, 48000.0, 16));
    ASSERT_TRUE (run ({ "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "mp2", "-b:a", "192k", "-f", "mp2", mp2.getFullPathName() }));
    const auto processor = load (mp2);
    ASSERT_FALSE (processor->hasLoadFailed()) << processor->getLoadError();
    EXPECT_EQ (processor->sourceSampleRate, 48000.0);
    EXPECT_EQ (processor->numChannels, 2);
    // The encoder's own delay stays; at most a frame and that delay longer.
    EXPECT_GE (processor->numSamples, 48000);
    EXPECT_LE (processor->numSamples, 48000 + 2 * 1152);
    EXPECT_GT (processor->sourceBuffer->getRMSLevel (0, 0, processor->numSamples), 0.05f);
}

// Files without one whole frame (they crashed the decoder that came with JUCE) are refused
// with a reason; a longer cut MP3 reads what it holds and says it ends early.
TEST (EncodedFileReaderMp3, StreamsWithoutAWholeFrameAreRefusedAndCutOnesReadWhatTheyHold)
{
    TempFolder temp;
    const auto source = material (2, 3 * 44100, 44100.0);
    const auto wav = temp.file ("source.wav"), mp3 = temp.file ("whole.mp3");
    ASSERT_TRUE (testaudio::writeAudio (wav, source, 44100.0, 16));
    ASSERT_TRUE (run ({ "lame", "--quiet", "-b", "128", wav.getFullPathName(), mp3.getFullPathName() }));

    juce::MemoryOutputStream shape;
    shape.write ("\xff\xfb\xff\x44", 4);
    for (int i = 0; i < 32; ++i)
        shape.writeByte (0);
    shape.write ("Info\xff\xfb\x90\x44", 8);
    const auto shape44 = temp.file ("shape44.mp3");
    ASSERT_EQ (shape.getDataSize(), 44u);
    shape44.replaceWithData (shape.getData(), shape.getDataSize());

    std::vector<juce::File> refused { shape44 };
    for (size_t n : { 40, 100, 200, 417, 557 })
        refused.push_back (firstBytes (mp3, n, temp.file ("first" + juce::String ((int) n) + ".mp3")));
    for (const auto& file : refused)
    {
        SCOPED_TRACE (file.getFileName());
        const auto processor = load (file);
        EXPECT_TRUE (processor->hasLoadFailed());
        EXPECT_NE (processor->getLoadError(), "");
        EXPECT_EQ (processor->state.load(), emptyState);
        EncodedFileReader reader (file);
        if (reader.error().isEmpty())
        {
            EXPECT_EQ (reader.decode ([] (const juce::AudioBuffer<float>&, int) { return true; }), -1);
        }
    }

    // Cut at 60 %: every whole frame of it, and a word that the rest is missing.
    const auto bytes = contents (mp3);
    const auto cut = firstBytes (mp3, bytes.getSize() * 6 / 10, temp.file ("cut.mp3"));
    const auto processor = load (cut);
    ASSERT_FALSE (processor->hasLoadFailed()) << processor->getLoadError();
    const double frameBytes = 144.0 * 128000.0 / 44100.0;
    const int framesThere = (int) ((double) bytes.getSize() * 0.6 / frameBytes) - 1; // less the header frame
    EXPECT_GE (processor->numSamples, framesThere * 1152 - 1105 - 2 * 1152);
    EXPECT_LE (processor->numSamples, framesThere * 1152);
    EXPECT_TRUE (processor->getLoadError().contains ("ends early")) << processor->getLoadError();
    EXPECT_EQ (bestLag (source.getReadPointer (0), processor->sourceBuffer->getReadPointer (0), 40000, 1200), 0);
}

// A cut FLAC is read for what it holds, says so, and pads nothing; a header claiming 2^36 - 1
// samples over a few kilobytes reserves nothing for them; an ID3v2 tag in front is skipped.
TEST (EncodedFileReaderFlac, LengthsAreWhatTheDataHolds)
{
    TempFolder temp;
    const int length = 3 * 44100;
    const auto source = material (2, length, 44100.0);
    const auto flac = temp.file ("whole.flac");
    ASSERT_TRUE (testaudio::writeAudio (flac, source, 44100.0, 16));
    const auto whole = load (flac);
    ASSERT_FALSE (whole->hasLoadFailed());
    ASSERT_EQ (whole->numSamples, length);
    EXPECT_EQ (whole->getLoadError(), "");

    const auto bytes = contents (flac);
    const auto cut = firstBytes (flac, bytes.getSize() * 3 / 10, temp.file ("cut.flac"));
    const auto part = load (cut);
    ASSERT_FALSE (part->hasLoadFailed()) << part->getLoadError();
    EXPECT_GT (part->numSamples, length / 4);
    EXPECT_LT (part->numSamples, length * 35 / 100);
    EXPECT_TRUE (part->getLoadError().contains ("ends early")) << part->getLoadError();
    for (int i = 0; i < part->numSamples; i += 97)
        ASSERT_EQ (part->sourceBuffer->getSample (1, i), whole->sourceBuffer->getSample (1, i)) << i;
    EXPECT_GT (part->sourceBuffer->getRMSLevel (0, part->numSamples - 1000, 1000), 0.01f);

    // STREAMINFO's sample count: the low nibble of byte 21 and bytes 22..25.
    auto claims = bytes;
    auto* p = static_cast<unsigned char*> (claims.getData());
    p[21] |= 0x0f;
    p[22] = p[23] = p[24] = p[25] = 0xff;
    const auto huge = temp.file ("claims.flac");
    huge.replaceWithData (claims.getData(), claims.getSize());
    auto processor = std::make_shared<IProcessor>();
    // What the data could hold at most would pass no budget this small; what it does hold does.
    processor->trackMemoryBudget = 8 * (juce::int64) length * 2 * (juce::int64) sizeof (float);
    processor->loadFile (huge.getFullPathName());
    ASSERT_FALSE (processor->hasLoadFailed()) << processor->getLoadError();
    EXPECT_EQ (processor->numSamples, length);
    EXPECT_TRUE (processor->getLoadError().contains ("ends early"));

    juce::MemoryOutputStream tagged;
    tagged.write ("ID3\x03\x00\x00\x00\x00\x00\x20", 10);
    for (int i = 0; i < 0x20; ++i)
        tagged.writeByte (0);
    tagged.write (bytes.getData(), bytes.getSize());
    const auto withTag = temp.file ("tagged.flac");
    withTag.replaceWithData (tagged.getData(), tagged.getDataSize());
    const auto read = load (withTag);
    ASSERT_FALSE (read->hasLoadFailed()) << read->getLoadError();
    ASSERT_EQ (read->numSamples, length);
    for (int i = 0; i < length; i += 101)
        ASSERT_EQ (read->sourceBuffer->getSample (0, i), whole->sourceBuffer->getSample (0, i)) << i;
}
