/*
 * Writes audio as a big-endian float AIFF-C stream: a 92-byte header, then interleaved samples.
 * The constructor writes the header with a frame count of zero to reserve its place, write()
 * appends blocks and adds to frames, and the destructor goes back and writes the header again with
 * the final sizes, so the stream has to be seekable.
 */
#include "export/AiffFloatWriter.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr char compressionName[] = "32-bit floating point"; // 21 characters: with its count, even
constexpr int commonBytes = 2 + 4 + 2 + 10 + 4 + 1 + (int) sizeof (compressionName) - 1;
constexpr int headerBytes = 12 + (8 + 4) + (8 + commonBytes) + (8 + 8);

// The sample rate as an 80-bit IEEE 754 extended number, as AIFF's COMM chunk holds it.
void writeExtended (juce::OutputStream& out, double value)
{
    // For 44100, frexp gives about 0.6729 and exponent 16, so biased is 16398 and the bytes are 40
    // 0E, then AC 44 and six zeros. A rate of zero or less leaves ten zero bytes.
    juce::uint8 bytes[10] = {};
    if (value > 0.0)
    {
        int exponent = 0;
        const double fraction = std::frexp (value, &exponent); // value = fraction * 2^exponent, fraction in [0.5, 1)
        const auto mantissa = (juce::uint64) std::ldexp (fraction, 64);
        const int biased = exponent - 1 + 16383;
        bytes[0] = (juce::uint8) ((biased >> 8) & 0x7f);
        bytes[1] = (juce::uint8) (biased & 0xff);
        for (int i = 0; i < 8; ++i)
            bytes[2 + i] = (juce::uint8) (mantissa >> (56 - 8 * i));
    }
    out.write (bytes, 10);
}
}

AiffFloatWriter::AiffFloatWriter (juce::OutputStream* out, double rate, unsigned int channels)
    : juce::AudioFormatWriter (out, "AIFF file", rate, channels, 32)
{
    usesFloatingPointData = true;
    headerPosition = out->getPosition();
    writeHeader();
}

AiffFloatWriter::~AiffFloatWriter()
{
    if (output != nullptr)
    {
        // The base class deletes the stream after this body, so it can still be written to here.
        writeHeader();
        output->flush();
    }
}

void AiffFloatWriter::writeHeader()
{
    // For 100 stereo frames this is 800, the FORM size 884 and the SSND size 808. write() keeps
    // the count within maxDataBytes, so the 32-bit sizes cannot wrap.
    const auto dataBytes = (juce::uint32) (frames * numChannels * 4u);
    if (! output->setPosition (headerPosition))
    {
        failed = true;
        return;
    }
    output->write ("FORM", 4);
    output->writeIntBigEndian ((int) (juce::uint32) (headerBytes - 8 + dataBytes));
    output->write ("AIFC", 4);
    output->write ("FVER", 4);
    output->writeIntBigEndian (4);
    output->writeIntBigEndian ((int) 0xA2805140u); // AIFF-C version 1
    output->write ("COMM", 4);
    output->writeIntBigEndian (commonBytes);
    output->writeShortBigEndian ((short) numChannels);
    output->writeIntBigEndian ((int) (juce::uint32) frames);
    output->writeShortBigEndian (32);
    writeExtended (*output, sampleRate);
    output->write ("fl32", 4);
    output->writeByte ((char) (sizeof (compressionName) - 1));
    output->write (compressionName, sizeof (compressionName) - 1);
    output->write ("SSND", 4);
    output->writeIntBigEndian ((int) (8u + dataBytes));
    output->writeIntBigEndian (0); // offset
    output->writeIntBigEndian (0); // block size
    output->setPosition (headerPosition + headerBytes + (juce::int64) dataBytes);
}

bool AiffFloatWriter::write (const int** samples, int numSamples)
{
    if (failed || numSamples < 0)
        return false;
    const auto bytes = (size_t) numSamples * numChannels * 4u;
    // Refused before anything is written, and without setting failed, so a smaller block may still
    // fit.
    if (frames * numChannels * 4u + bytes > maxDataBytes)
        return false;
    if (bytes > blockBytes)
    {
        block.realloc (bytes);
        blockBytes = bytes;
    }
    auto* to = reinterpret_cast<juce::uint8*> (block.get());
    const auto** channels = reinterpret_cast<const float**> (samples);
    for (int i = 0; i < numSamples; ++i)
        for (unsigned int c = 0; c < numChannels; ++c)
        {
            // A missing channel is written as silence, as JUCE's writers do.
            const float v = channels[c] != nullptr ? channels[c][i] : 0.0f;
            // Shifting the bits out from the top gives big-endian order on any host: 1.0 is
            // written as 3F 80 00 00.
            juce::uint32 word;
            std::memcpy (&word, &v, 4);
            for (int b = 0; b < 4; ++b)
                *to++ = (juce::uint8) (word >> (24 - 8 * b));
        }
    if (! output->write (block.get(), bytes))
    {
        failed = true;
        return false;
    }
    // Counted only after the whole block went out, so the header does not claim a block that
    // failed.
    frames += (juce::uint64) numSamples;
    return true;
}
