/*
 * Tests a decoder for PCM and float WAV files that works in two steps: findLayout returns a
 * layout, or nothing for a file it does not take on, and decode then fills a float buffer from the
 * same stream, reporting each piece to a callback. Its output is compared bit for bit with JUCE's
 * WAV reader on generated noise. A file built by hand checks the walk over the chunks, and the
 * last test checks which files are declined.
 */
#include "engine/PcmWavDecoder.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <random>

using testaudio::TempFolder;

namespace
{
// A fixed seed makes each run compare the same samples, and the channels get different noise
// because the generator is not restarted between them.
juce::AudioBuffer<float> noiseTrack (int channels, int length, float amplitude)
{
    juce::AudioBuffer<float> b (channels, length);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, dist (random));
    return b;
}

// The reader takes over the released stream and deletes it; passing true has the stream deleted as
// well if the file cannot be opened as WAV.
juce::AudioBuffer<float> viaJuce (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

// Decodes the whole file and checks that the reported pieces follow one another from frame 0 to
// the last. If no layout is found, layout and pieces keep the caller's values and the empty buffer
// fails the size checks in the test.
juce::AudioBuffer<float> viaDecoder (const juce::File& file, PcmWavDecoder::Layout& layout, int& pieces)
{
    auto stream = file.createInputStream();
    auto found = PcmWavDecoder::findLayout (*stream);
    if (! found)
        return {};
    layout = *found;
    juce::AudioBuffer<float> b (layout.numChannels, (int) layout.numFrames);
    pieces = 0;
    int expectedStart = 0;
    const bool ok = PcmWavDecoder::decode (*stream, layout, b, (int) layout.numFrames, [&] (int start, int n)
    {
        EXPECT_EQ (start, expectedStart);
        expectedStart += n;
        ++pieces;
    });
    EXPECT_TRUE (ok);
    EXPECT_EQ (expectedStart, (int) layout.numFrames);
    return b;
}
}

// The direct path gives exactly what JUCE's reader gives, for every layout it takes on.
TEST (PcmWavDecoder, MatchesJuceBitForBit)
{
    TempFolder temp;
    struct Case
    {
        int channels, bits;
        float amplitude;
    };
    // In this list 32 bits means float, and the amplitude of 3 checks that values beyond full
    // scale come through unclipped.
    for (const auto& c : { Case { 2, 16, 1.0f }, Case { 1, 16, 0.5f }, Case { 2, 24, 1.0f }, Case { 6, 24, 0.9f },
                           Case { 2, 32, 3.0f }, Case { 3, 16, 0.8f } })
    {
        const auto file = temp.file ("t" + juce::String (c.channels) + "x" + juce::String (c.bits) + ".wav");
        ASSERT_TRUE (testaudio::writeAudio (file, noiseTrack (c.channels, 300000, c.amplitude), 44100.0, c.bits));
        PcmWavDecoder::Layout layout;
        int pieces = 0;
        const auto direct = viaDecoder (file, layout, pieces);
        const auto reference = viaJuce (file);
        // Both sizes must agree before memcmp reads 300000 floats per channel.
        ASSERT_EQ (direct.getNumChannels(), reference.getNumChannels());
        ASSERT_EQ (direct.getNumSamples(), reference.getNumSamples());
        EXPECT_EQ (layout.isFloat, c.bits == 32);
        for (int ch = 0; ch < c.channels; ++ch)
            ASSERT_EQ (0, std::memcmp (direct.getReadPointer (ch), reference.getReadPointer (ch), sizeof (float) * 300000))
                << c.channels << "x" << c.bits << " channel " << ch;
    }
}

// Chunks before the data, odd sizes padded, a header claiming more than the file holds.
TEST (PcmWavDecoder, WalksChunksAndStopsAtTheEndOfTheFile)
{
    TempFolder temp;
    juce::MemoryOutputStream wav;
    const short frames[] = { 1000, -1000, 32767, -32768, 0, 1 };
    wav.write ("RIFF", 4);
    // A RIFF size of 0 must not stop the search for chunks.
    wav.writeInt (0);
    wav.write ("WAVE", 4);
    wav.write ("LIST", 4);
    // The stated size does not count the pad byte, so the next chunk begins 4 bytes on, not 3.
    wav.writeInt (3);
    wav.write ("abc\0", 4); // three bytes and the pad byte
    wav.write ("fmt ", 4);
    wav.writeInt (16);
    wav.writeShort (1);
    wav.writeShort (2);
    wav.writeInt (44100);
    wav.writeInt (44100 * 4);
    wav.writeShort (4);
    wav.writeShort (16);
    wav.write ("data", 4);
    wav.writeInt (4 * 1000); // claims 1000 frames, holds 3
    wav.write (frames, sizeof (frames));
    const auto file = temp.file ("handmade.wav");
    ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getDataSize()));

    auto stream = file.createInputStream();
    const auto layout = PcmWavDecoder::findLayout (*stream);
    ASSERT_TRUE (layout.has_value());
    EXPECT_EQ (layout->numChannels, 2);
    // The 12 bytes present, at 4 per frame, decide the count.
    EXPECT_EQ (layout->numFrames, 3);
    juce::AudioBuffer<float> b (2, 3);
    ASSERT_TRUE (PcmWavDecoder::decode (*stream, *layout, b, 3, [] (int, int) {}));
    EXPECT_EQ (b.getSample (0, 0), 1000.0f / 32768.0f);
    EXPECT_EQ (b.getSample (1, 0), -1000.0f / 32768.0f);
    EXPECT_EQ (b.getSample (0, 1), 32767.0f / 32768.0f);
    // The scale is 1 / 32768, so the lowest 16-bit value lands exactly on -1, while the highest
    // stays one step below 1.
    EXPECT_EQ (b.getSample (1, 1), -1.0f);
    EXPECT_EQ (b.getSample (1, 2), 1.0f / 32768.0f);

    // Asking for more than is there fails instead of inventing samples.
    juce::AudioBuffer<float> longer (2, 4);
    EXPECT_FALSE (PcmWavDecoder::decode (*stream, *layout, longer, 4, [] (int, int) {}));
}

// Three files are declined on different grounds: another container, a sample width this decoder
// leaves alone, and a text with no usable chunks. Declining means an empty result from findLayout,
// before any decoding, so a caller can still hand the file to another reader.
TEST (PcmWavDecoder, LeavesOtherFilesToJuce)
{
    TempFolder temp;
    const auto aiff = temp.file ("a.aiff");
    ASSERT_TRUE (testaudio::writeAudio (aiff, noiseTrack (2, 100, 0.5f), 44100.0, 16));
    const auto eight = temp.file ("eight.wav");
    ASSERT_TRUE (testaudio::writeAudio (eight, noiseTrack (2, 100, 0.5f), 44100.0, 8));
    const auto text = temp.file ("text.wav");
    // RIFF and WAVE stand at their proper offsets, 0 and 8, so the file passes a check of those
    // marks alone and has to be declined for what follows them.
    text.replaceWithText ("RIFF....WAVEnothing useful");
    for (const auto& f : { aiff, eight, text })
    {
        auto stream = f.createInputStream();
        EXPECT_FALSE (PcmWavDecoder::findLayout (*stream).has_value()) << f.getFileName();
    }
}
