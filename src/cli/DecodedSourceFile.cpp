/*
 * Decodes a compressed file into a temporary RF64 float WAV whose size is known only once decoding
 * ends. The constructor does the work through decode(): a header with zero frames holds the place,
 * the pieces are interleaved and appended, and the same header is then written over it with the
 * real count. A failure leaves its text in why, and writeFailed tells a disk problem from a bad
 * source.
 */
#include "cli/DecodedSourceFile.h"

#include "engine/EncodedFileReader.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace
{
// RF64 from the start: a long or many-channel track passes 4 GB, and the sizes are only known
// at the end, when the ds64 chunk is filled in.
constexpr juce::int64 headerBytes = 80;

// Writes exactly headerBytes: 12 for RF64, 36 for ds64, 24 for fmt and 8 for data make 80. The -1
// sizes send a reader to ds64. For 100 stereo frames the data size is 800 and the RIFF size 800 +
// 80 - 8 = 872.
void writeHeader (juce::OutputStream& out, int channels, juce::uint32 rate, juce::int64 frames)
{
    const auto dataBytes = (juce::uint64) frames * (juce::uint64) channels * 4u;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    out.writeInt (28);
    out.writeInt64 ((juce::int64) (dataBytes + (juce::uint64) headerBytes - 8u));
    out.writeInt64 ((juce::int64) dataBytes);
    out.writeInt64 (frames);
    out.writeInt (0);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (3); // IEEE float
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * (juce::uint32) channels * 4u));
    out.writeShort ((short) (channels * 4));
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt (-1);
}
}

DecodedSourceFile::DecodedSourceFile (const juce::File& input, const juce::File& beside,
                                      const std::function<void (float)>& progress)
    : temporary (beside.getSiblingFile (beside.getFileName() + ".decoded"), juce::TemporaryFile::useHiddenFile),
      guard (temporary.getFile())
{
    why = decode (input, progress);
}

DecodedSourceFile::~DecodedSourceFile() = default;

juce::String DecodedSourceFile::decode (const juce::File& input, const std::function<void (float)>& progress)
{
    EncodedFileReader reader (input);
    if (reader.error().isNotEmpty())
        return reader.error();
    const int channels = reader.numChannels();
    const auto rate = (juce::uint32) std::lround (reader.sampleRate());

    juce::FileOutputStream out (temporary.getFile());
    const auto cannotWrite = [this, &out]
    {
        writeFailed = true;
        const auto reason = out.getStatus().getErrorMessage();
        return "the decoded source could not be written beside the output ("
               + (reason.isNotEmpty() ? reason : juce::String ("is the disk full?")) + ")";
    };
    if (out.failedToOpen())
        return cannotWrite();
    // A juce::FileOutputStream opens an existing file at its end, so leftovers are cut off first.
    out.setPosition (0);
    out.truncate();
    writeHeader (out, channels, rate, 0);

    std::vector<float> interleaved ((size_t) channels * EncodedFileReader::pieceFrames);
    bool written = true;
    juce::int64 done = 0;
    const auto frames = reader.decode ([&] (const juce::AudioBuffer<float>& piece, int n)
    {
        for (int c = 0; c < channels; ++c)
        {
            const float* from = piece.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) (i * channels + c)] = from[i];
        }
        written = out.write (interleaved.data(), (size_t) n * (size_t) channels * sizeof (float));
        done += n;
        // When more frames come than the header promised, the divisor grows with done and the
        // fraction stays at 1.
        if (progress)
            progress ((float) done / (float) std::max (done, reader.numFrames()));
        return written;
    });
    // A negative count after a failed write is the disk's doing and is left to the next check.
    if (frames < 0 && written)
        return "the file holds no audio that could be decoded";
    if (! written || out.getStatus().failed() || ! out.setPosition (0))
        return cannotWrite();
    writeHeader (out, channels, rate, frames);
    out.flush();
    // Checked again after the flush, since buffered bytes may fail only when they reach the disk.
    if (out.getStatus().failed())
        return cannotWrite();
    shortfall = reader.shortfall (frames);
    return {};
}
