#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

// Audio files assembled byte by byte, so a test can say exactly what a header claims.
namespace handmade
{
struct Chunk
{
    const char* id;
    juce::MemoryBlock body;
    juce::int64 declaredSize = -1; // the size field; -1 means the body's real size
};

inline juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock b;
    for (int v : values)
        b.append (&v, 1);
    return b;
}

// fmt chunk body of a WAV file.
inline juce::MemoryBlock wavFormat (int tag, int channels, int rate, int blockAlign, int bits)
{
    juce::MemoryOutputStream s;
    s.writeShort ((short) tag);
    s.writeShort ((short) channels);
    s.writeInt (rate);
    s.writeInt (rate * blockAlign);
    s.writeShort ((short) blockAlign);
    s.writeShort ((short) bits);
    return s.getMemoryBlock();
}

inline juce::MemoryBlock container (const char* head, const char* type, const std::vector<Chunk>& chunks, bool bigEndian)
{
    juce::MemoryOutputStream s;
    s.write (head, 4);
    bigEndian ? s.writeIntBigEndian (0) : s.writeInt (0);
    s.write (type, 4);
    for (const auto& c : chunks)
    {
        s.write (c.id, 4);
        const auto size = (int) (juce::uint32) (c.declaredSize >= 0 ? c.declaredSize : (juce::int64) c.body.getSize());
        bigEndian ? s.writeIntBigEndian (size) : s.writeInt (size);
        s.write (c.body.getData(), c.body.getSize());
        if (c.body.getSize() & 1)
            s.writeByte (0);
    }
    auto block = s.getMemoryBlock();
    const auto total = (juce::uint32) block.getSize() - 8;
    auto* p = static_cast<unsigned char*> (block.getData()) + 4;
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char) (bigEndian ? total >> (24 - 8 * i) : total >> (8 * i));
    return block;
}

inline juce::MemoryBlock wav (const std::vector<Chunk>& chunks) { return container ("RIFF", "WAVE", chunks, false); }
inline juce::MemoryBlock aiff (const std::vector<Chunk>& chunks) { return container ("FORM", "AIFF", chunks, true); }

// COMM chunk body of an AIFF file; the rate as an 80-bit extended float.
inline juce::MemoryBlock aiffCommon (int channels, juce::uint32 frames, int bits, double rate)
{
    juce::MemoryOutputStream s;
    s.writeShortBigEndian ((short) channels);
    s.writeIntBigEndian ((int) frames);
    s.writeShortBigEndian ((short) bits);
    int exponent = 0;
    const double mantissa = std::frexp (rate, &exponent); // rate = mantissa * 2^exponent, 0.5 <= mantissa < 1
    s.writeShortBigEndian ((short) (16383 + exponent - 1));
    s.writeInt64BigEndian ((juce::int64) (juce::uint64) std::ldexp (mantissa, 64));
    return s.getMemoryBlock();
}

// SSND chunk body: offset and block size 0, then the sample bytes.
inline juce::MemoryBlock aiffSound (const juce::MemoryBlock& samples)
{
    juce::MemoryOutputStream s;
    s.writeInt (0);
    s.writeInt (0);
    s.write (samples.getData(), samples.getSize());
    return s.getMemoryBlock();
}

inline juce::MemoryBlock zeros (size_t n)
{
    juce::MemoryBlock b (n, true);
    return b;
}
}
