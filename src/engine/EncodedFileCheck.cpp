#include "engine/EncodedFileCheck.h"

#include <cstring>

namespace
{
EncodedFileCheck::Verdict refuse (const juce::String& why)
{
    EncodedFileCheck::Verdict v;
    v.error = why;
    return v;
}

constexpr double minRate = 8000.0, maxRate = 768000.0;
}

juce::int64 EncodedFileCheck::id3v2Length (juce::InputStream& s)
{
    unsigned char id3[10];
    s.setPosition (0);
    if (s.read (id3, 10) != 10 || std::memcmp (id3, "ID3", 3) != 0)
        return 0;
    const bool footer = (id3[5] & 0x10) != 0;
    return 10 + (footer ? 10 : 0)
           + (((juce::int64) (id3[6] & 0x7f) << 21) | ((id3[7] & 0x7f) << 14) | ((id3[8] & 0x7f) << 7) | (id3[9] & 0x7f));
}

bool EncodedFileCheck::isFlac (juce::InputStream& s)
{
    char magic[4];
    const auto start = id3v2Length (s);
    return s.setPosition (start) && s.read (magic, 4) == 4 && std::memcmp (magic, "fLaC", 4) == 0;
}

EncodedFileCheck::Verdict EncodedFileCheck::checkFlac (juce::InputStream& s)
{
    const auto total = s.getTotalLength();
    s.setPosition (id3v2Length (s) + 4);
    unsigned char header[4];
    if (s.read (header, 4) != 4 || (header[0] & 0x7f) != 0)
        return refuse ("the FLAC file does not start with its stream information");
    const int infoLength = (header[1] << 16) | (header[2] << 8) | header[3];
    if (infoLength != 34)
        return refuse ("the FLAC stream information block has a wrong length (" + juce::String (infoLength) + " bytes, not 34)");

    unsigned char info[34];
    if (s.read (info, 34) != 34)
        return refuse ("the FLAC file ends inside its stream information");
    const int minBlock = (info[0] << 8) | info[1];
    const int maxBlock = (info[2] << 8) | info[3];
    const int rate = (info[10] << 12) | (info[11] << 4) | (info[12] >> 4);
    const int bits = (((info[12] & 1) << 4) | (info[13] >> 4)) + 1;
    const auto declaredFrames = ((juce::int64) (info[13] & 0x0f) << 32) | ((juce::int64) info[14] << 24)
                                | ((juce::int64) info[15] << 16) | ((juce::int64) info[16] << 8) | (juce::int64) info[17];
    if (maxBlock < 16 || minBlock > maxBlock)
        return refuse ("the FLAC block sizes (" + juce::String (minBlock) + ".." + juce::String (maxBlock) + ") do not make sense");
    if (rate < minRate || rate > maxRate)
        return refuse ("the FLAC sample rate (" + juce::String (rate) + " Hz) is outside 8000..768000 Hz");
    if (bits < 4 || bits > 32)
        return refuse ("the FLAC sample size (" + juce::String (bits) + " bits) is not supported");

    // Every further metadata block must lie inside the file.
    bool last = (header[0] & 0x80) != 0;
    while (! last)
    {
        if (s.read (header, 4) != 4)
            return refuse ("the FLAC file ends inside its metadata");
        if ((header[0] & 0x7f) == 127)
            return refuse ("the FLAC file has an invalid metadata block");
        last = (header[0] & 0x80) != 0;
        const auto next = s.getPosition() + ((header[1] << 16) | (header[2] << 8) | header[3]);
        if (next > total || ! s.setPosition (next))
            return refuse ("a FLAC metadata block runs past the end of the file");
    }

    // The smallest possible frame (a constant subframe per channel) is about ten bytes and
    // holds at most the largest block.
    Verdict v;
    v.maxFrames = ((total - s.getPosition()) / 10 + 1) * maxBlock;
    v.declaredFrames = declaredFrames;
    return v;
}

EncodedFileCheck::Verdict EncodedFileCheck::checkMpeg (juce::InputStream& s)
{
    const auto total = s.getTotalLength();
    // A tag claiming more than the file holds is damaged: the audio is looked for after its header.
    const auto tagged = id3v2Length (s);
    const auto start = tagged > total ? 10 : tagged;

    // The first frame header within a little of the start tells the version and layer.
    constexpr int window = 1 << 16;
    juce::HeapBlock<unsigned char> bytes (window);
    s.setPosition (start);
    const int n = s.read (bytes.get(), window);
    for (int i = 0; i + 4 <= n; ++i)
    {
        const auto* p = bytes.get() + i;
        if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
            continue;
        const int version = (p[1] >> 3) & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
        const int layer = (p[1] >> 1) & 3;   // 1: III, 2: II, 3: I
        const int bitrate = p[2] >> 4, rateIndex = (p[2] >> 2) & 3;
        if (version == 1 || layer == 0 || bitrate == 15 || rateIndex == 3)
            continue;
        Verdict v;
        // The thinnest stream of the bitrate tables (8 kbit/s at 8 kHz) holds eight samples per
        // byte; twice that is safe. A free-format frame can be as small as its header and side
        // information, 13 bytes for 576 samples.
        v.maxFrames = (total - start) * (bitrate == 0 ? 48 : 16) + 1152;
        return v;
    }
    return refuse ("the file is not audio in a format this program reads");
}

EncodedFileCheck::Verdict EncodedFileCheck::checkOgg (juce::InputStream& s)
{
    // A Vorbis packet of a byte or two can stand for up to 4096 samples.
    Verdict v;
    v.maxFrames = s.getTotalLength() * 4096;
    return v;
}
