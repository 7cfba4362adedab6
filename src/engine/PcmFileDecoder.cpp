/*
 * Reads uncompressed WAV and AIFF/AIFC in two steps. findLayout checks the 12-byte outer header
 * and passes the stream to a chunk walker for that family; both walkers fill a Layout and end in
 * finish, which rejects unusable values and cuts the frame count to the bytes present. decode then
 * takes that Layout, picks one converter for its sample format and fills the float channels piece
 * by piece. A failure travels as a Layout whose error is set, so test isValid() before calling
 * decode, which divides by the frame size.
 */
#include "engine/PcmFileDecoder.h"

#include "base/ValueFormat.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int formatPcm = 1, formatFloat = 3, formatExtensible = 0xfffe;

bool sameTag (const char* id, const char* tag)
{
    return std::memcmp (id, tag, 4) == 0;
}

// Widened to 64 bits so that a size of up to 0xffffffff stays positive and sums such as start +
// size cannot wrap.
juce::int64 readUInt32 (juce::InputStream& s, bool bigEndian)
{
    return (juce::int64) (juce::uint32) (bigEndian ? s.readIntBigEndian() : s.readInt());
}

// The 80-bit extended float of an AIFF COMM chunk.
double readExtended (juce::InputStream& s)
{
    const int signAndExponent = (juce::uint16) s.readShortBigEndian();
    const auto mantissa = (juce::uint64) s.readInt64BigEndian();
    // The exponent is biased by 16383, and the mantissa is a 64-bit integer with 63 bits after its
    // binary point. For 44100 Hz the first word is 0x400e and the mantissa 0xac44 followed by
    // zeros: 16398 - 16383 - 63 = -48, and 0xac44 shifted down to the units is 44100.
    const int exponent = (signAndExponent & 0x7fff) - 16383 - 63;
    // An exponent cut off at either limit gives infinity, zero or a vanishingly small number, and
    // finish refuses each of these as a sample rate.
    const double value = std::ldexp ((double) mantissa, std::max (-1100, std::min (exponent, 1100)));
    return (signAndExponent & 0x8000) != 0 ? -value : value;
}

PcmFileDecoder::Layout refuse (const juce::String& why)
{
    PcmFileDecoder::Layout l;
    l.error = why;
    return l;
}

// Checks what every format shares and counts the frames the data really holds.
PcmFileDecoder::Layout finish (PcmFileDecoder::Layout l, juce::int64 declaredDataBytes, juce::int64 totalLength)
{
    if (l.numChannels <= 0)
        return refuse ("the file declares no channels");
    if (l.numChannels > PcmFileDecoder::maxChannels)
        return refuse ("the file declares " + countOf (l.numChannels, "channel") + " (at most "
                       + juce::String (PcmFileDecoder::maxChannels) + " are read)");
    // Written as a negated range so that a NaN, which fails both comparisons, would be refused
    // too.
    if (! (l.sampleRate >= PcmFileDecoder::minSampleRate && l.sampleRate <= PcmFileDecoder::maxSampleRate))
        return refuse ("the file's sample rate (" + juce::String (l.sampleRate) + " Hz) is outside 8000..768000 Hz");
    const bool intOk = ! l.isFloat && l.bytesPerSample >= 1 && l.bytesPerSample <= 4 && l.bitsPerSample >= 1
                       && l.bitsPerSample <= 8 * l.bytesPerSample;
    const bool floatOk = l.isFloat && (l.bytesPerSample == 4 || l.bytesPerSample == 8);
    // Past this point channels and bytes per sample are both at least 1, so the division below has
    // a non-zero divisor, and pickConverter has a case for the width.
    if (! intOk && ! floatOk)
        return refuse ("the file's sample format (" + juce::String (l.bitsPerSample) + " bits in "
                       + juce::String (l.bytesPerSample) + " bytes" + (l.isFloat ? ", float" : "") + ") is not supported");
    if (l.dataStart > totalLength)
        return refuse ("the audio data starts past the end of the file");

    // The subtraction cannot go negative after the check above. If the header declares 1000 bytes
    // but the data starts at 44 in a 444-byte file, 400 are available: 100 frames of 16-bit
    // stereo. A partial frame at the end is dropped by the integer division.
    const auto available = std::max ((juce::int64) 0, std::min (declaredDataBytes, totalLength - l.dataStart));
    l.numFrames = std::min (l.numFrames, available / ((juce::int64) l.numChannels * l.bytesPerSample));
    return l;
}

PcmFileDecoder::Layout findWavLayout (juce::InputStream& s, bool rf64)
{
    PcmFileDecoder::Layout l;
    const auto total = s.getTotalLength();
    int formatTag = 0, blockAlign = 0;
    bool haveFormat = false;
    juce::int64 rf64DataSize = -1;
    s.setPosition (12);

    // A chunk header takes 8 bytes, so the walk stops when fewer remain. Even an empty chunk moves
    // the position on by those 8, which keeps the loop finite.
    while (s.getPosition() + 8 <= total)
    {
        char id[4];
        s.read (id, 4);
        const auto size = readUInt32 (s, false);
        const auto start = s.getPosition();

        if (sameTag (id, "ds64") && size >= 24)
        {
            // The size of the whole RIFF form comes first and is skipped; the data size follows
            // it.
            s.readInt64();
            rf64DataSize = s.readInt64();
        }
        else if (sameTag (id, "fmt ") && size >= 16)
        {
            formatTag = (juce::uint16) s.readShort();
            l.numChannels = (juce::uint16) s.readShort();
            l.sampleRate = (double) readUInt32 (s, false);
            s.readInt(); // byte rate
            blockAlign = (juce::uint16) s.readShort();
            l.bitsPerSample = (juce::uint16) s.readShort();
            // The extended fields need 24 bytes beyond the basic 16, hence 40.
            if (formatTag == formatExtensible && size >= 40)
            {
                s.readShort(); // extension size
                // A valid-bits value of zero or one wider than the container is ignored and the
                // container's width stands.
                if (const int valid = (juce::uint16) s.readShort(); valid > 0 && valid <= l.bitsPerSample)
                    l.bitsPerSample = valid;
                s.readInt(); // channel mask
                formatTag = (juce::uint16) s.readShort(); // the sub-format GUID starts with the tag
            }
            haveFormat = true;
        }
        else if (sameTag (id, "data"))
        {
            // The walk ends at the data chunk, so a format chunk placed after it would never be
            // seen.
            if (! haveFormat)
                return refuse ("the WAV file has no format chunk before its data");
            if (formatTag != formatPcm && formatTag != formatFloat)
                return refuse ("the WAV file's sample encoding (format tag " + juce::String (formatTag) + ") is not supported");
            // The container width is derived from the frame size, not from the bit depth: 12-bit
            // stereo with 4-byte frames gives 2 bytes per sample. A remainder would leave the
            // channels without a whole number of bytes.
            if (l.numChannels <= 0 || blockAlign <= 0 || blockAlign % l.numChannels != 0)
                return refuse ("the WAV file's frame size (" + juce::String (blockAlign) + " bytes for "
                               + countOf (l.numChannels, "channel") + ") does not make sense");
            // Samples narrower than their container sit in its top bits, so the container is read whole.
            l.bytesPerSample = blockAlign / l.numChannels;
            l.isFloat = formatTag == formatFloat;
            l.unsignedBytes = ! l.isFloat && l.bytesPerSample == 1;
            l.dataStart = start;
            // No frame count is read for WAV, so the largest value lets finish's minimum settle on
            // what the data holds.
            l.numFrames = std::numeric_limits<juce::int64>::max();
            // RF64 puts 0xffffffff in the 32-bit field when the real size is in ds64. The initial
            // -1 shows that no ds64 was read; the 32-bit size is then used and finish cuts it to
            // the file.
            const auto declared = rf64 && size == 0xffffffff && rf64DataSize >= 0 ? rf64DataSize : size;
            return finish (l, declared, total);
        }

        // Chunks are padded to an even length, so one of 5 bytes is followed 6 bytes on. The
        // position is compared as well, so a seek that lands elsewhere ends the walk instead of
        // resuming inside a chunk.
        if (! s.setPosition (start + size + (size & 1)) || s.getPosition() != start + size + (size & 1))
            break;
    }
    return refuse ("the WAV file has no audio data");
}

// COMM and SSND may come in either order, so the walk gathers both and finish runs after it. If a
// chunk is repeated, the later one replaces the earlier one's values.
PcmFileDecoder::Layout findAiffLayout (juce::InputStream& s, bool aifc)
{
    PcmFileDecoder::Layout l;
    l.bigEndian = true;
    const auto total = s.getTotalLength();
    bool haveCommon = false, haveData = false;
    juce::int64 declaredFrames = 0, dataBytes = 0;
    s.setPosition (12);

    while (s.getPosition() + 8 <= total)
    {
        char id[4];
        s.read (id, 4);
        const auto size = readUInt32 (s, true);
        const auto start = s.getPosition();

        if (sameTag (id, "COMM") && size >= 18)
        {
            l.numChannels = (juce::uint16) s.readShortBigEndian();
            declaredFrames = readUInt32 (s, true);
            l.bitsPerSample = (juce::uint16) s.readShortBigEndian();
            l.sampleRate = readExtended (s);
            // Rounded up to whole bytes: 12 bits take 2 and 20 bits take 3.
            l.bytesPerSample = (l.bitsPerSample + 7) / 8;
            if (aifc && size >= 22)
            {
                char compression[4];
                s.read (compression, 4);
                // Big-endian integers go by many names: NONE, none, twos, in24, in32; 'raw ' is
                // offset-binary bytes.
                if (sameTag (compression, "sowt"))
                    l.bigEndian = false;
                else if (sameTag (compression, "in24") || sameTag (compression, "in32"))
                {
                    l.bytesPerSample = compression[3] == '4' ? 3 : 4;
                    // The compression name fixes the container here, so a depth that does not fit
                    // it is replaced by the full width.
                    if (l.bitsPerSample <= 0 || l.bitsPerSample > 8 * l.bytesPerSample)
                        l.bitsPerSample = 8 * l.bytesPerSample;
                }
                else if (sameTag (compression, "raw "))
                {
                    if (l.bytesPerSample != 1)
                        return refuse ("the AIFF-C file's 'raw ' samples are " + juce::String (l.bitsPerSample) + " bits, not 8");
                    l.unsignedBytes = true;
                }
                else if (sameTag (compression, "fl32") || sameTag (compression, "FL32"))
                    l.isFloat = true, l.bytesPerSample = 4;
                else if (sameTag (compression, "fl64") || sameTag (compression, "FL64"))
                    l.isFloat = true, l.bytesPerSample = 8;
                else if (! sameTag (compression, "NONE") && ! sameTag (compression, "none") && ! sameTag (compression, "twos"))
                    return refuse ("the AIFF-C file's compression '" + juce::String (compression, 4) + "' is not supported");
            }
            haveCommon = true;
        }
        else if (sameTag (id, "SSND") && size >= 8)
        {
            const auto offset = readUInt32 (s, true);
            s.readInt(); // block size
            l.dataStart = start + 8 + offset;
            // The samples begin after two 4-byte fields and a further offset. A 108-byte chunk
            // with an offset of 20 leaves 80 bytes; an offset larger than the chunk leaves 0, not
            // a negative count.
            dataBytes = size - 8 - std::min (offset, size - 8);
            haveData = true;
        }

        if (! s.setPosition (start + size + (size & 1)) || s.getPosition() != start + size + (size & 1))
            break;
    }
    if (! haveCommon)
        return refuse ("the AIFF file has no COMM chunk");
    if (! haveData)
        return refuse ("the AIFF file has no audio data");
    l.numFrames = declaredFrames;
    return finish (l, dataBytes, total);
}

// Integer containers, left-justified into 32 bits.
template <int bytes, bool bigEndian, bool isUnsigned>
void convertInt (const unsigned char* p, int frames, int channels, float* const* out)
{
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c, p += bytes)
        {
            juce::uint32 v = 0;
            // The most significant byte lands in bits 24 to 31 whatever the width, so one scale
            // factor serves all widths and the sign bit is in place. Three little-endian bytes are
            // shifted by 8, 16 and 24, three big-endian ones by 24, 16 and 8. A 16-bit 0x4000
            // becomes 0x40000000, which is 0.5.
            for (int b = 0; b < bytes; ++b)
                v |= (juce::uint32) p[b] << (bigEndian ? (3 - b) * 8 : (4 - bytes + b) * 8);
            // Flipping the top bit turns offset binary into two's complement: byte 0x80 becomes 0
            // and byte 0x00 becomes -1.0.
            if constexpr (isUnsigned)
                v ^= 0x80000000u;
            out[c][i] = (float) (juce::int32) v * (1.0f / 2147483648.0f);
        }
}

template <bool bigEndian>
void convertFloat32 (const unsigned char* p, int frames, int channels, float* const* out)
{
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c, p += 4)
        {
            juce::uint32 v;
            // The bits stay in an integer until they are in order and are then copied unchanged,
            // so values beyond -1..1 are not clipped.
            std::memcpy (&v, p, 4);
            if constexpr (bigEndian)
                v = juce::ByteOrder::swap (v);
            std::memcpy (out[c] + i, &v, 4);
        }
}

template <bool bigEndian>
void convertFloat64 (const unsigned char* p, int frames, int channels, float* const* out)
{
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c, p += 8)
        {
            juce::uint64 v;
            std::memcpy (&v, p, 8);
            if constexpr (bigEndian)
                v = juce::ByteOrder::swap (v);
            double d;
            std::memcpy (&d, &v, 8);
            out[c][i] = (float) d;
        }
}

using Converter = void (*) (const unsigned char*, int, int, float* const*);

// Chosen once per decode, so the sample loops need no tests for format. The default case relies on
// finish having limited integers to 4 bytes.
template <bool bigEndian>
Converter pickConverter (const PcmFileDecoder::Layout& l)
{
    if (l.isFloat)
        return l.bytesPerSample == 4 ? convertFloat32<bigEndian> : convertFloat64<bigEndian>;
    switch (l.bytesPerSample)
    {
        case 1: return l.unsignedBytes ? convertInt<1, bigEndian, true> : convertInt<1, bigEndian, false>;
        case 2: return convertInt<2, bigEndian, false>;
        case 3: return convertInt<3, bigEndian, false>;
        default: return convertInt<4, bigEndian, false>;
    }
}
}

bool PcmFileDecoder::recognises (juce::InputStream& s)
{
    char head[12];
    s.setPosition (0);
    // The tags alone decide; findLayout may still refuse a stream that passes here.
    if (s.read (head, 12) != 12)
        return false;
    return ((sameTag (head, "RIFF") || sameTag (head, "RF64")) && sameTag (head + 8, "WAVE"))
           || (sameTag (head, "FORM") && (sameTag (head + 8, "AIFF") || sameTag (head + 8, "AIFC")));
}

PcmFileDecoder::Layout PcmFileDecoder::findLayout (juce::InputStream& s)
{
    char head[12];
    s.setPosition (0);
    if (s.read (head, 12) != 12)
        return refuse ("the file is too short to be audio");
    if ((sameTag (head, "RIFF") || sameTag (head, "RF64")) && sameTag (head + 8, "WAVE"))
        return findWavLayout (s, sameTag (head, "RF64"));
    if (sameTag (head, "FORM") && (sameTag (head + 8, "AIFF") || sameTag (head + 8, "AIFC")))
        return findAiffLayout (s, sameTag (head + 8, "AIFC"));
    return refuse ("the file is neither WAV nor AIFF");
}

bool PcmFileDecoder::decode (juce::InputStream& s, const Layout& layout, juce::AudioBuffer<float>& dest, int numFrames,
                             const std::function<void (int, int)>& pieceDone)
{
    const int channels = layout.numChannels;
    const int frameBytes = channels * layout.bytesPerSample;
    // About 1 MiB per piece, in whole frames: 24-bit stereo has 6-byte frames, giving 174762 of
    // them.
    const int piece = std::max (1, (1 << 20) / frameBytes);
    juce::HeapBlock<unsigned char> bytes ((size_t) piece * (size_t) frameBytes);
    std::vector<float*> out ((size_t) channels);
    const auto convert = layout.bigEndian ? pickConverter<true> (layout) : pickConverter<false> (layout);

    if (! s.setPosition (layout.dataStart))
        return false;

    for (int start = 0; start < numFrames; start += piece)
    {
        const int n = std::min (piece, numFrames - start);
        // A short piece is neither converted nor reported, but the pieces before it remain in
        // dest.
        if (s.read (bytes.get(), n * frameBytes) != n * frameBytes)
            return false;
        // The pointers are moved to the piece's first frame because the converters count frames
        // from 0.
        for (int c = 0; c < channels; ++c)
            out[(size_t) c] = dest.getWritePointer (c, start);
        convert (bytes.get(), n, channels, out.data());
        // Called on the decoding thread once the piece is in dest, so the callback may read those
        // frames.
        pieceDone (start, n);
    }
    return true;
}
