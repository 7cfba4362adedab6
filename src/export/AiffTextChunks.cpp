#include "export/AiffTextChunks.h"

#include <cstring>
#include <vector>

namespace
{
struct Chunk
{
    char id[4];
    juce::int64 start = 0; // of its header
    juce::int64 size = 0;  // of its data, without the pad byte
};

bool isText (const Chunk& c)
{
    return std::memcmp (c.id, "NAME", 4) == 0 || std::memcmp (c.id, "AUTH", 4) == 0 || std::memcmp (c.id, "ANNO", 4) == 0
           || std::memcmp (c.id, "(c) ", 4) == 0;
}

// The chunks of a FORM AIFF or AIFC file, or nothing when one claims more than the file holds.
// A truncated sound-data chunk that ends the file is accepted, as the audio reader accepts it.
std::optional<std::vector<Chunk>> chunksOf (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    char head[12];
    if (total < 12 || in.read (head, 12) != 12 || std::memcmp (head, "FORM", 4) != 0
        || (std::memcmp (head + 8, "AIFF", 4) != 0 && std::memcmp (head + 8, "AIFC", 4) != 0))
        return std::nullopt;
    std::vector<Chunk> chunks;
    // The walk is bounded by the file's real length, not by the FORM size. Fewer than 8 bytes left
    // over cannot hold a header and are ignored.
    for (juce::int64 at = 12; at + 8 <= total;)
    {
        Chunk c;
        c.start = at;
        in.setPosition (at);
        if (in.read (c.id, 4) != 4)
            return std::nullopt;
        // Read through an unsigned type, or a size of 2 GB and more would turn negative and send
        // the walk backwards.
        c.size = (juce::int64) (juce::uint32) in.readIntBigEndian();
        // Chunks are padded to an even length that the size field leaves out: for one at 12 with
        // size 5, the next starts at 26. The check below ignores the pad byte, so a last chunk
        // without one is accepted.
        const juce::int64 end = at + 8 + c.size + (c.size & 1);
        if (at + 8 + c.size > total)
        {
            if (std::memcmp (c.id, "SSND", 4) == 0)
                break;
            return std::nullopt;
        }
        chunks.push_back (c);
        at = end;
    }
    return chunks;
}

juce::String textOf (const char* bytes, size_t n)
{
    while (n > 0 && bytes[n - 1] == 0)
        --n;
    // UTF-8 when it is; older files wrote 8-bit text, taken as Latin-1.
    if (juce::CharPointer_UTF8::isValidString (bytes, (int) n))
        return juce::String::fromUTF8 (bytes, (int) n);
    // Latin-1 bytes equal their code points, so E9 becomes U+00E9; the unsigned cast keeps bytes
    // above 7F from going negative.
    juce::String s;
    for (size_t i = 0; i < n; ++i)
        s += (juce::juce_wchar) (unsigned char) bytes[i];
    return s;
}

void writeChunk (juce::OutputStream& out, const char* id, const juce::String& text)
{
    const auto bytes = text.toUTF8();
    // sizeInBytes counts the terminating zero, hence the - 1. writeTo computes the same length for
    // its size check, so the two must change together.
    const auto n = std::min ((size_t) AiffTextChunks::maxTextBytes, bytes.sizeInBytes() - 1);
    out.write (id, 4);
    out.writeIntBigEndian ((int) n);
    out.write (bytes.getAddress(), n);
    if ((n & 1) != 0)
        out.writeByte (0);
}
}

std::optional<AiffTextChunks> AiffTextChunks::read (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return std::nullopt;
    const auto chunks = chunksOf (in);
    if (! chunks)
        return std::nullopt;
    AiffTextChunks text;
    for (const auto& c : *chunks)
    {
        juce::String* into = std::memcmp (c.id, "NAME", 4) == 0   ? &text.name
                             : std::memcmp (c.id, "AUTH", 4) == 0 ? &text.author
                             : std::memcmp (c.id, "ANNO", 4) == 0 ? &text.annotation
                             : std::memcmp (c.id, "(c) ", 4) == 0 ? &text.copyright
                                                                  : nullptr;
        // A later chunk of the same kind is used only while the earlier ones were blank after
        // trimming.
        if (into == nullptr || into->isNotEmpty())
            continue;
        std::vector<char> bytes ((size_t) std::min (c.size, maxTextBytes));
        in.setPosition (c.start + 8);
        if (in.read (bytes.data(), (int) bytes.size()) != (int) bytes.size())
            return std::nullopt;
        *into = textOf (bytes.data(), bytes.size()).trim();
    }
    return text;
}

bool AiffTextChunks::writeTo (const juce::File& file) const
{
    std::vector<Chunk> chunks;
    {
        juce::FileInputStream in (file);
        if (in.failedToOpen())
            return false;
        auto found = chunksOf (in);
        if (! found)
            return false;
        chunks = std::move (*found);
    }
    // Text chunks already there (a master rarely has any) go by copying the file without them.
    juce::File target = file;
    // Deletes its file when it goes, so an early return below leaves no copy behind.
    std::unique_ptr<juce::TemporaryFile> copy;
    bool hasText = false;
    for (const auto& c : chunks)
        hasText = hasText || isText (c);
    if (hasText)
    {
        copy = std::make_unique<juce::TemporaryFile> (file, juce::TemporaryFile::useHiddenFile);
        juce::FileInputStream in (file);
        juce::FileOutputStream out (copy->getFile());
        if (in.failedToOpen() || out.failedToOpen())
            return false;
        char head[12];
        in.read (head, 12);
        out.write (head, 12);
        for (const auto& c : chunks)
            if (! isText (c))
            {
                in.setPosition (c.start);
                const auto n = 8 + c.size + (c.size & 1);
                if (out.writeFromInputStream (in, n) != n)
                    return false;
            }
        out.flush();
        if (out.getStatus().failed())
            return false;
        target = copy->getFile();
    }
    // Each text costs its 8-byte header, its bytes and a pad when odd: 3 bytes of text add 12. In
    // the check below, the + 1 allows for a pad before the first chunk and the - 8 leaves out the
    // FORM id and size.
    juce::int64 adding = 0;
    for (const auto* text : { &name, &author, &annotation, &copyright })
        if (text->isNotEmpty())
        {
            const auto n = std::min ((juce::int64) text->getNumBytesAsUTF8(), maxTextBytes);
            adding += 8 + n + (n & 1);
        }
    // The FORM size is 32 bits.
    if (target.getSize() + 1 + adding - 8 > 0xffffffffLL)
        return false;
    {
        // A FileOutputStream opens at the end of the file: the chunks are appended.
        juce::FileOutputStream out (target);
        if (out.failedToOpen())
            return false;
        // Chunks start at even offsets, so a file of odd length gets its missing pad first.
        if ((out.getPosition() & 1) != 0)
            out.writeByte (0);
        if (name.isNotEmpty())
            writeChunk (out, "NAME", name);
        if (author.isNotEmpty())
            writeChunk (out, "AUTH", author);
        if (annotation.isNotEmpty())
            writeChunk (out, "ANNO", annotation);
        if (copyright.isNotEmpty())
            writeChunk (out, "(c) ", copyright);
        const auto length = out.getPosition();
        out.setPosition (4);
        out.writeIntBigEndian ((int) (juce::uint32) (length - 8));
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    // When a copy was made, the original changes only here.
    return copy == nullptr || copy->overwriteTargetFileWithTemporary();
}
