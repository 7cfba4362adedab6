/*
 * Finds and converts the samples of plain packed WAV files. findLayout walks the chunks up to the
 * data and returns a Layout if the format is one that decode has a loop for; an empty result means
 * that this path does not apply. decode relies on that check: it divides by the frame size and
 * treats any depth other than 16 or 24 bits as 32-bit float. Both seek the stream themselves, so
 * its position beforehand does not matter.
 */
#include "engine/PcmWavDecoder.h"

#include <cstring>

namespace
{
constexpr int formatPcm = 1, formatFloat = 3, formatExtensible = 0xfffe;

bool readTag (juce::InputStream& s, const char* tag)
{
    char id[4];
    return s.read (id, 4) == 4 && std::memcmp (id, tag, 4) == 0;
}
}

std::optional<PcmWavDecoder::Layout> PcmWavDecoder::findLayout (juce::InputStream& s)
{
    s.setPosition (0);
    if (! readTag (s, "RIFF"))
        return {};
    s.readInt();
    if (! readTag (s, "WAVE"))
        return {};

    Layout layout;
    int formatTag = 0, blockAlign = 0;
    bool haveFormat = false;
    const auto total = s.getTotalLength();

    while (s.getPosition() + 8 <= total)
    {
        char id[4];
        s.read (id, 4);
        const auto size = (juce::int64) (juce::uint32) s.readInt();
        const auto start = s.getPosition();

        if (std::memcmp (id, "fmt ", 4) == 0 && size >= 16)
        {
            formatTag = (juce::uint16) s.readShort();
            layout.numChannels = (juce::uint16) s.readShort();
            s.readInt();  // sample rate: JUCE's reader has it
            s.readInt();  // byte rate
            blockAlign = (juce::uint16) s.readShort();
            layout.bitsPerSample = (juce::uint16) s.readShort();
            // The real tag is inside the extension, and without it extensible files would be
            // turned away below. The valid-bits field is skipped, so 20 bits in a 24-bit container
            // are read as 24.
            if (formatTag == formatExtensible && size >= 40)
            {
                s.readShort(); // extension size
                s.readShort(); // valid bits
                s.readInt();   // channel mask
                formatTag = (juce::uint16) s.readShort(); // the sub-format GUID starts with the tag
            }
            haveFormat = true;
        }
        else if (std::memcmp (id, "data", 4) == 0)
        {
            if (! haveFormat)
                return {};
            layout.isFloat = formatTag == formatFloat;
            const bool supported = (formatTag == formatPcm && (layout.bitsPerSample == 16 || layout.bitsPerSample == 24))
                                   || (formatTag == formatFloat && layout.bitsPerSample == 32);
            // The frame must be exactly packed, for example 6 bytes for 24-bit stereo, because
            // decode steps by the bit depth. This also keeps the division below away from zero.
            if (! supported || layout.numChannels <= 0 || blockAlign != layout.numChannels * layout.bitsPerSample / 8)
                return {};
            layout.dataStart = start;
            layout.numFrames = std::min (size, total - start) / blockAlign;
            return layout;
        }

        // An odd-sized chunk has a padding byte after it that its size does not count.
        if (! s.setPosition (start + size + (size & 1)))
            return {};
    }
    return {};
}

bool PcmWavDecoder::decode (juce::InputStream& s, const Layout& layout, juce::AudioBuffer<float>& dest, int numFrames,
                            const std::function<void (int, int)>& pieceDone)
{
    const int channels = layout.numChannels;
    const int bytesPerSample = layout.bitsPerSample / 8;
    const int frameBytes = channels * bytesPerSample;
    const int piece = std::max (1, (1 << 20) / frameBytes);
    juce::HeapBlock<unsigned char> bytes ((size_t) piece * (size_t) frameBytes);
    std::vector<float*> out ((size_t) channels);

    if (! s.setPosition (layout.dataStart))
        return false;

    for (int start = 0; start < numFrames; start += piece)
    {
        const int n = std::min (piece, numFrames - start);
        // On a short read the earlier pieces stay in dest, and this one is not reported.
        if (s.read (bytes.get(), n * frameBytes) != n * frameBytes)
            return false;
        for (int c = 0; c < channels; ++c)
            out[(size_t) c] = dest.getWritePointer (c, start);

        const unsigned char* p = bytes.get();
        if (layout.bitsPerSample == 16)
        {
            // The cast to 16 bits restores the sign: bytes 00 80 form 0x8000, which becomes -32768
            // and then -1.0.
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c, p += 2)
                    out[(size_t) c][i] = (float) (juce::int16) (p[0] | (p[1] << 8)) * (1.0f / 32768.0f);
        }
        else if (layout.bitsPerSample == 24)
        {
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c, p += 3)
                {
                    // The sample is built in the top 24 bits and shifted back down so that its
                    // sign bit fills the upper byte: ff ff ff gives 0xffffff00, then -1.
                    const int v = (int) (((juce::uint32) p[0] << 8) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 24)) >> 8;
                    out[(size_t) c][i] = (float) v * (1.0f / 8388608.0f);
                }
        }
        else
        {
            // The float bits are copied as they are, with no scaling or clipping.
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c, p += 4)
                    std::memcpy (out[(size_t) c] + i, p, 4);
        }
        pieceDone (start, n);
    }
    return true;
}
