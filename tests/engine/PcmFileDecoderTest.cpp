/*
 * Tests a decoder that turns uncompressed WAV and AIFF audio into float samples in two steps:
 * findLayout reads the header into a Layout, then decode uses that layout on the same stream to
 * fill a buffer and reports each finished piece to a callback. Noise files written to a temporary
 * folder go through both this path and JUCE's reader, and the results must agree exactly. Files
 * assembled byte by byte, mostly in memory, cover narrow samples, AIFF-C encodings and broken
 * headers. A layout that cannot be used carries an error text, so those tests check the reason as
 * well as the refusal.
 */
#include "engine/PcmFileDecoder.h"
#include "support/HandMadeAudio.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <random>

using testaudio::TempFolder;

namespace
{
// The seed is fixed, so a failing comparison can be repeated with the same samples. One generator
// runs on through the channels, which therefore differ from each other, so swapped or duplicated
// channels would show in a comparison.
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

// Gives the reference result through JUCE's own choice of reader for the file. The file must be
// one that JUCE can open, because the reader is used straight away.
juce::AudioBuffer<float> viaJuce (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

// Decodes the whole file and checks the progress callback on the way. With an invalid layout it
// returns an empty buffer and leaves pieces untouched, so the caller's comparison of channel
// counts fails.
juce::AudioBuffer<float> viaDecoder (const juce::File& file, PcmFileDecoder::Layout& layout, int& pieces)
{
    auto stream = file.createInputStream();
    layout = PcmFileDecoder::findLayout (*stream);
    if (! layout.isValid())
        return {};
    juce::AudioBuffer<float> b (layout.numChannels, (int) layout.numFrames);
    pieces = 0;
    int expectedStart = 0;
    const bool ok = PcmFileDecoder::decode (*stream, layout, b, (int) layout.numFrames, [&] (int start, int n)
    {
        // Each piece has to begin where the one before it ended; together with the total checked
        // after decoding, this rules out gaps and overlaps.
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
TEST (PcmFileDecoder, MatchesJuceBitForBit)
{
    TempFolder temp;
    struct Case
    {
        int channels, bits;
        float amplitude;
        const char* extension;
    };
    // The 32-bit case uses an amplitude of 3, beyond full scale, because float samples can hold
    // such values and clipping them would break the match with JUCE. The odd channel counts and
    // the 1, 2 and 3 byte samples vary the frame size, from 1 x 2 = 2 bytes up to 6 x 3 = 18.
    for (const auto& c : { Case { 2, 16, 1.0f, ".wav" }, Case { 1, 16, 0.5f, ".wav" }, Case { 2, 24, 1.0f, ".wav" },
                           Case { 6, 24, 0.9f, ".wav" }, Case { 2, 32, 3.0f, ".wav" }, Case { 3, 16, 0.8f, ".wav" },
                           Case { 2, 8, 0.9f, ".wav" }, Case { 2, 16, 0.9f, ".aiff" }, Case { 1, 24, 0.9f, ".aiff" },
                           Case { 2, 8, 0.9f, ".aiff" } })
    {
        const auto file = temp.file ("t" + juce::String (c.channels) + "x" + juce::String (c.bits) + c.extension);
        ASSERT_TRUE (testaudio::writeAudio (file, noiseTrack (c.channels, 300000, c.amplitude), 44100.0, c.bits));
        PcmFileDecoder::Layout layout;
        int pieces = 0;
        const auto direct = viaDecoder (file, layout, pieces);
        const auto reference = viaJuce (file);
        // The sizes are asserted first because the memcmp below reads 300000 floats from both
        // buffers and must not run on a shorter one.
        ASSERT_EQ (direct.getNumChannels(), reference.getNumChannels());
        ASSERT_EQ (direct.getNumSamples(), reference.getNumSamples());
        EXPECT_EQ (layout.isFloat, c.bits == 32 && juce::String (c.extension) == ".wav");
        for (int ch = 0; ch < c.channels; ++ch)
            ASSERT_EQ (0, std::memcmp (direct.getReadPointer (ch), reference.getReadPointer (ch), sizeof (float) * 300000))
                << c.channels << "x" << c.bits << " channel " << ch;
    }
}

// Chunks before the data, odd sizes padded, a header claiming more than the file holds.
TEST (PcmFileDecoder, WalksChunksAndStopsAtTheEndOfTheFile)
{
    TempFolder temp;
    juce::MemoryOutputStream wav;
    // Three interleaved stereo frames: (1000, -1000), (32767, -32768) and (0, 1). They include
    // both ends of the 16-bit range and its smallest step.
    const short frames[] = { 1000, -1000, 32767, -32768, 0, 1 };
    wav.write ("RIFF", 4);
    // The size of the whole RIFF is left at 0, so the walk over the chunks cannot depend on it.
    wav.writeInt (0);
    wav.write ("WAVE", 4);
    wav.write ("LIST", 4);
    // The odd size 3 leaves out the pad byte. A walk that moved on by 3 instead of 4 would start
    // at the pad byte and miss the format chunk.
    wav.writeInt (3);
    wav.write ("abc\0", 4); // three bytes and the pad byte
    wav.write ("fmt ", 4);
    wav.writeInt (16);
    wav.writeShort (1);
    wav.writeShort (2);
    wav.writeInt (44100);
    // Bytes per second: 44100 frames of 2 channels x 2 bytes. The 4 written next is the size of
    // one frame.
    wav.writeInt (44100 * 4);
    wav.writeShort (4);
    wav.writeShort (16);
    wav.write ("data", 4);
    wav.writeInt (4 * 1000); // claims 1000 frames, holds 3
    wav.write (frames, sizeof (frames));
    const auto file = temp.file ("handmade.wav");
    ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getDataSize()));

    auto stream = file.createInputStream();
    const auto layout = PcmFileDecoder::findLayout (*stream);
    ASSERT_TRUE (layout.isValid()) << layout.error;
    EXPECT_EQ (layout.numChannels, 2);
    // Counted from the bytes present: 12 bytes at 4 per frame make 3 frames, whatever the data
    // chunk claims.
    EXPECT_EQ (layout.numFrames, 3);
    EXPECT_EQ (layout.sampleRate, 44100.0);
    juce::AudioBuffer<float> b (2, 3);
    ASSERT_TRUE (PcmFileDecoder::decode (*stream, layout, b, 3, [] (int, int) {}));
    // Exact comparison is right here: dividing a 16-bit value by 32768, a power of two, loses
    // nothing in a float.
    EXPECT_EQ (b.getSample (0, 0), 1000.0f / 32768.0f);
    EXPECT_EQ (b.getSample (1, 0), -1000.0f / 32768.0f);
    EXPECT_EQ (b.getSample (0, 1), 32767.0f / 32768.0f);
    EXPECT_EQ (b.getSample (1, 1), -1.0f);
    EXPECT_EQ (b.getSample (1, 2), 1.0f / 32768.0f);

    // Asking for more than is there fails instead of inventing samples.
    juce::AudioBuffer<float> longer (2, 4);
    EXPECT_FALSE (PcmFileDecoder::decode (*stream, layout, longer, 4, [] (int, int) {}));
}


namespace
{
// The stream reads the block in place without copying it, which works because the stream ends
// before the caller's block does.
PcmFileDecoder::Layout layoutOf (const juce::MemoryBlock& file)
{
    juce::MemoryInputStream stream (file, false);
    return PcmFileDecoder::findLayout (stream);
}

// Returns the samples frame by frame, the channels of a frame side by side, in the order the tests
// write them. A refused header and a failed decode both give an empty list, which matches none of
// the expected ones.
std::vector<float> decodeAll (const juce::MemoryBlock& file)
{
    juce::MemoryInputStream stream (file, false);
    const auto layout = PcmFileDecoder::findLayout (stream);
    if (! layout.isValid())
        return {};
    juce::AudioBuffer<float> b (layout.numChannels, (int) layout.numFrames);
    if (! PcmFileDecoder::decode (stream, layout, b, b.getNumSamples(), [] (int, int) {}))
        return {};
    std::vector<float> interleaved;
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int c = 0; c < b.getNumChannels(); ++c)
            interleaved.push_back (b.getSample (c, i));
    return interleaved;
}
}

// Samples narrower than their container sit in its top bits: 12-bit audio in 16-bit words is
// read at full scale, not as near-silence, and so on for every container width.
TEST (PcmFileDecoder, NarrowSamplesFillTheirContainer)
{
    using namespace handmade;
    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        std::vector<float> expected;
    };
    // 20 valid bits in 24-bit containers, said by the extensible format's valid-bits field.
    juce::MemoryOutputStream extensible;
    // Takes only the 16 basic bytes of the format chunk, with 24 as the container width, and adds
    // the extension by hand.
    extensible.write (wavFormat (0xfffe, 1, 44100, 3, 24).getData(), 16);
    // The number of bytes that follow: 2 for the valid bits, 4 for the channel mask, and 2 + 14
    // for the sub-format.
    extensible.writeShort (22);
    extensible.writeShort (20);
    extensible.writeInt (4);
    // The sub-format begins with the ordinary format tag, here 1 for PCM; the 14 bytes after it
    // are the fixed rest of the identifier.
    extensible.writeShort (1);
    extensible.write ("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);

    // In the first row the bytes f0 7f are the little-endian word 0x7ff0, or 32752, and 32752 /
    // 32768 = 2047 / 2048, the highest 12-bit value. 8-bit WAV samples are unsigned with silence
    // at 128, so 0xf0 gives (240 - 128) / 128 = 0.875. AIFF stores the high byte first, hence 7f
    // f0 in the last row.
    const Case cases[] = {
        { "12 in 16, WAV", wav ({ { "fmt ", wavFormat (1, 2, 8000, 4, 12) }, { "data", bytes ({ 0xf0, 0x7f, 0x00, 0x80, 0x10, 0x00, 0x00, 0xc0 }) } }),
          { 2047.0f / 2048.0f, -1.0f, 1.0f / 2048.0f, -0.5f } },
        { "4 in 8, WAV", wav ({ { "fmt ", wavFormat (1, 1, 8000, 1, 4) }, { "data", bytes ({ 0xf0, 0x00, 0x80, 0x90 }) } }),
          { 0.875f, -1.0f, 0.0f, 0.125f } },
        { "20 in 24, WAV extensible", wav ({ { "fmt ", extensible.getMemoryBlock() }, { "data", bytes ({ 0x00, 0x00, 0x40, 0xf0, 0xff, 0xff }) } }),
          { 0.5f, -1.0f / 524288.0f } },
        { "12 in 16, AIFF", aiff ({ { "COMM", aiffCommon (1, 2, 12, 8000.0) }, { "SSND", aiffSound (bytes ({ 0x7f, 0xf0, 0xc0, 0x00 })) } }),
          { 2047.0f / 2048.0f, -0.5f } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (layoutOf (c.file).error, "") << c.name;
        EXPECT_EQ (decodeAll (c.file), c.expected) << c.name;
    }
}

// AIFF-C names its uncompressed encodings in several ways; each is read, with its byte order
// and its offset, and a name that is not an uncompressed encoding is refused.
TEST (PcmFileDecoder, ReadsEveryUncompressedAiffCEncoding)
{
    using namespace handmade;
    // Builds a mono AIFF-C file whose frame count follows from the samples: bits are rounded up to
    // whole bytes, so 6 bytes of 24-bit audio give 6 / 3 = 2 frames.
    const auto aifc = [] (const char* compression, int bits, const juce::MemoryBlock& samples)
    {
        auto common = aiffCommon (1, (juce::uint32) (samples.getSize() / (size_t) ((bits + 7) / 8)), bits, 44100.0);
        common.append (compression, 4);
        common.append ("\0", 1); // an empty compression name
        return container ("FORM", "AIFC", { { "COMM", common }, { "SSND", aiffSound (samples) } }, true);
    };
    struct Case
    {
        const char* compression;
        int bits;
        juce::MemoryBlock samples;
    };
    // Each row spells the same two samples, 0.5 and -0.5, so one expected list serves them all. As
    // 16 bits, 0x4000 is 16384 / 32768 = 0.5; "sowt" has the low byte first; "raw " is unsigned,
    // so 0xc0 gives (192 - 128) / 128 = 0.5.
    const Case cases[] = {
        { "NONE", 16, bytes ({ 0x40, 0x00, 0xc0, 0x00 }) },
        { "none", 16, bytes ({ 0x40, 0x00, 0xc0, 0x00 }) },
        { "twos", 16, bytes ({ 0x40, 0x00, 0xc0, 0x00 }) },
        { "twos", 8, bytes ({ 0x40, 0xc0 }) },
        { "sowt", 16, bytes ({ 0x00, 0x40, 0x00, 0xc0 }) },
        { "in24", 24, bytes ({ 0x40, 0x00, 0x00, 0xc0, 0x00, 0x00 }) },
        { "in32", 32, bytes ({ 0x40, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00 }) },
        { "raw ", 8, bytes ({ 0xc0, 0x40 }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.compression) + " " + juce::String (c.bits));
        const auto file = aifc (c.compression, c.bits, c.samples);
        EXPECT_EQ (layoutOf (file).error, "");
        EXPECT_EQ (decodeAll (file), (std::vector<float> { 0.5f, -0.5f }));
    }
    // The message has to quote the encoding it met, so that a user can tell which one was refused.
    EXPECT_TRUE (layoutOf (aifc ("ima4", 16, bytes ({ 0x40, 0x00, 0xc0, 0x00 }))).error.contains ("'ima4'"));
}

// Headers that cannot be read are refused with a reason, straight from the header and without
// reserving anything the header claims.
TEST (PcmFileDecoder, RefusesImpossibleHeadersWithAReason)
{
    using namespace handmade;
    // A sound 16-bit stereo format for the cases whose fault lies in another chunk.
    const auto pcm = wavFormat (1, 2, 44100, 4, 16);
    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        const char* reason; // a word of the message
    };
    // A third value in a chunk replaces its true size with a claimed one. A LIST claiming 2 GB
    // swallows the data chunk behind it, which is why the reason is missing audio. Elsewhere the
    // sound data fits the header, as with 5000 channels x 2 bytes = 10000 bytes in AIFF, so that
    // only the value under test is at fault.
    const Case cases[] = {
        { "no chunks", wav ({}), "no audio data" },
        { "4-bit, frames of no bytes", wav ({ { "fmt ", wavFormat (1, 1, 44100, 0, 4) }, { "data", zeros (64) } }), "frame size" },
        { "ADPCM", wav ({ { "fmt ", wavFormat (2, 1, 44100, 256, 4) }, { "data", zeros (512) } }), "format tag 2" },
        { "5000 channels", wav ({ { "fmt ", wavFormat (1, 5000, 44100, 10000, 16) }, { "data", zeros (4000) } }), "5000 channels" },
        { "rate 0", wav ({ { "fmt ", wavFormat (1, 2, 0, 4, 16) }, { "data", zeros (64) } }), "sample rate" },
        { "data before format", wav ({ { "data", zeros (64) }, { "fmt ", pcm } }), "no format chunk" },
        { "chunk claiming 2 GB", wav ({ { "fmt ", pcm }, { "LIST", zeros (16), 0x7fffffff }, { "data", zeros (64) } }), "no audio data" },
        { "cue claiming 2 GB", wav ({ { "fmt ", pcm }, { "cue ", {}, 0x7fffffff } }), "no audio data" },
        { "AIFF, 5000 channels", aiff ({ { "COMM", aiffCommon (5000, 1, 16, 44100.0) }, { "SSND", aiffSound (zeros (10000)) } }), "5000 channels" },
        { "AIFF, 4 GB rate", aiff ({ { "COMM", aiffCommon (2, 1, 16, 4.0e9) }, { "SSND", aiffSound (zeros (4)) } }), "sample rate" },
        { "AIFF, 40 bits", aiff ({ { "COMM", aiffCommon (1, 1, 40, 44100.0) }, { "SSND", aiffSound (zeros (5)) } }), "40 bits" },
        { "AIFF, no sound", aiff ({ { "COMM", aiffCommon (2, 1, 16, 44100.0) } }), "no audio data" },
    };
    for (const auto& c : cases)
    {
        const auto layout = layoutOf (c.file);
        EXPECT_FALSE (layout.isValid()) << c.name;
        // Only part of the message is compared, so the rest of its wording can change freely.
        EXPECT_TRUE (layout.error.contains (c.reason)) << c.name << ": " << layout.error;
    }

    // A header that claims more frames than the data holds is read for what is there.
    const auto claims = aiff ({ { "COMM", aiffCommon (2, 1000000, 16, 44100.0) }, { "SSND", aiffSound (zeros (40)) },
                                { "INST", {}, 0x7fffffff } });
    // 40 bytes at 4 per frame are 10 frames, not the million claimed, and the oversized chunk
    // after the sound does no harm.
    EXPECT_EQ (layoutOf (claims).numFrames, 10);
}
