#include "export/TagBlockCheck.h"

#include <cstring>

namespace
{
bool is (const char* bytes, const char* word) { return std::memcmp (bytes, word, 4) == 0; }

bool isFrameIdCharacter (char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

juce::uint32 bigEndian (const unsigned char* b, int n)
{
    juce::uint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b[i];
    return v;
}

// A synchsafe integer's value, or -1 when a byte has its top bit set.
juce::int64 synchsafe (const unsigned char* b)
{
    juce::int64 v = 0;
    for (int i = 0; i < 4; ++i)
    {
        if ((b[i] & 0x80) != 0)
            return -1;
        v = (v << 7) | b[i];
    }
    return v;
}

// An ID3v2 tag at `at` that may take up to `room` bytes: its header and every frame header.
juce::String checkId3 (juce::InputStream& in, juce::int64 at, juce::int64 room)
{
    unsigned char h[10];
    in.setPosition (at);
    if (room < 10 || in.read (h, 10) != 10 || std::memcmp (h, "ID3", 3) != 0)
        return "an ID3 tag without its header";
    const int version = h[3];
    const auto size = synchsafe (h + 6);
    if (version < 2 || version > 4 || size < 0)
        return "an ID3 tag with a damaged header";
    const juce::int64 end = 10 + size + ((h[5] & 0x10) != 0 ? 10 : 0);
    if (end > room)
        return "an ID3 tag claims more bytes than the file holds";
    // Unsynchronised or extended tags are left to TagLib.
    if ((h[5] & 0xc0) != 0)
        return {};
    const int idLength = version == 2 ? 3 : 4, headerLength = version == 2 ? 6 : 10;
    for (juce::int64 pos = 10; pos + headerLength <= 10 + size;)
    {
        unsigned char f[10];
        in.setPosition (at + pos);
        if (in.read (f, headerLength) != headerLength)
            return "an ID3 tag is cut short";
        if (f[0] == 0)
            break; // padding
        for (int i = 0; i < idLength; ++i)
            if (! isFrameIdCharacter ((char) f[i]))
                return "an ID3 tag holds a frame of garbage";
        const juce::int64 left = 10 + size - pos - headerLength;
        juce::int64 frame = version == 2 ? bigEndian (f + 3, 3) : bigEndian (f + 4, 4);
        // Version 4 sizes are synchsafe; some writers put plain ones, which TagLib accepts too.
        if (version == 4 && synchsafe (f + 4) >= 0 && synchsafe (f + 4) <= left)
            frame = synchsafe (f + 4);
        if (frame > left)
            return "an ID3 frame claims more bytes than its tag holds";
        pos += headerLength + frame;
    }
    return {};
}

// The subchunks of a LIST INFO chunk's data [from, to).
juce::String checkInfo (juce::InputStream& in, juce::int64 from, juce::int64 to)
{
    for (juce::int64 pos = from; pos + 8 <= to;)
    {
        char id[4];
        in.setPosition (pos);
        if (in.read (id, 4) != 4)
            return "the LIST INFO chunk is cut short";
        for (const char c : id)
            if (c < 0x20 || c > 0x7e)
                return "the LIST INFO chunk holds garbage";
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        if (pos + 8 + size > to)
            return "a LIST INFO entry claims more bytes than its chunk holds";
        pos += 8 + size + (size & 1);
    }
    return {};
}

// The chunks of a RIFF (little-endian sizes) or FORM (big-endian) file after its 12-byte header.
juce::String checkChunks (juce::InputStream& in, bool riff)
{
    const auto total = in.getTotalLength();
    for (juce::int64 at = 12; at + 8 <= total;)
    {
        char id[4];
        in.setPosition (at);
        if (in.read (id, 4) != 4)
            break;
        // Past a sound-data chunk whose size was never filled in come samples, not chunks.
        for (const char c : id)
            if (c < 0x20 || c > 0x7e)
                return {};
        const auto size = (juce::int64) (juce::uint32) (riff ? in.readInt() : in.readIntBigEndian());
        const bool samples = is (id, riff ? "data" : "SSND");
        if (at + 8 + size > total)
        {
            // A cut sound-data chunk ends the file: the audio reader takes what is there.
            if (samples)
                break;
            return "the " + juce::String (id, 4).trim() + " chunk claims more bytes than the file holds";
        }
        if (riff && is (id, "LIST") && size >= 4)
        {
            char type[4];
            if (in.read (type, 4) == 4 && is (type, "INFO"))
                if (const auto why = checkInfo (in, at + 12, at + 8 + size); why.isNotEmpty())
                    return why;
        }
        if (is (id, "ID3 ") || is (id, "id3 "))
            if (const auto why = checkId3 (in, at + 8, size); why.isNotEmpty())
                return why;
        at += 8 + size + (size & 1);
    }
    return {};
}
}

juce::String TagBlockCheck::damage (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return {};
    char head[12] = {};
    if (in.read (head, 12) < 4)
        return {};
    if (is (head, "RIFF") && is (head + 8, "WAVE"))
        return checkChunks (in, true);
    if (is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC")))
        return checkChunks (in, false);
    if (std::memcmp (head, "ID3", 3) == 0)
        return checkId3 (in, 0, in.getTotalLength());
    return {};
}
