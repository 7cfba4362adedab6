/*
 * Turns numbers, counts and raw bytes into text, and checks text and bytes before they are read as
 * numbers or UTF-8. The byte functions all rest on isWellFormedUtf8: textFromBytes asks it about
 * the whole input, while readableBytes and quotableOnOneLine ask about one sequence at a time
 * through wellFormedSequenceAt, so a bad byte costs only itself.
 */
#include "base/ValueFormat.h"

#include <cmath>
#include <sstream>
#include <vector>

juce::String formatValue (float x, int decimals)
{
    // With one decimal, 2.25 becomes 22.5, rounds to 23 and reads "2.3"; -0.04 rounds to -0 and
    // reads "0".
    const float scale = std::pow (10.0f, (float) decimals);
    // Adding zero turns a rounded -0 into 0, so a value just below zero never reads "-0".
    const float rounded = std::round (x * scale) + 0.0f;
    std::ostringstream stream;
    stream << rounded / scale;
    return stream.str();
}

juce::String countOf (juce::int64 n, const juce::String& singular)
{
    return juce::String (n) + " " + singular + (n == 1 ? "" : "s");
}

bool isPlainNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    for (; p.isDigit(); ++p)
        ++digits;
    if (*p == '.')
        for (++p; p.isDigit(); ++p)
            ++digits;
    // Digits on both sides of the point count together, so "5." and ".5" pass while "." fails.
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        int exponentDigits = 0;
        for (; p.isDigit(); ++p)
            ++exponentDigits;
        if (exponentDigits == 0 || exponentDigits > 4)
            return false;
    }
    // Anything left over, such as a second point or a unit, fails the text.
    return p.isEmpty();
}

bool isWellFormedUtf8 (const char* bytes, size_t size)
{
    const auto* b = reinterpret_cast<const unsigned char*> (bytes);
    for (size_t i = 0; i < size;)
    {
        const unsigned char lead = b[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        // lowest is the smallest value that needs this many bytes; a smaller result is an overlong
        // form, as C0 80 gives 0, below 0x80.
        unsigned int lowest = 0, value = 0;
        if ((lead & 0xe0) == 0xc0)
            extra = 1, lowest = 0x80, value = lead & 0x1fu;
        else if ((lead & 0xf0) == 0xe0)
            extra = 2, lowest = 0x800, value = lead & 0x0fu;
        else if ((lead & 0xf8) == 0xf0)
            extra = 3, lowest = 0x10000, value = lead & 0x07u;
        else
            return false;
        // size - i includes the lead byte, so it must exceed extra; this also keeps the loop below
        // inside the buffer.
        if (size - i <= (size_t) extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            if ((b[i + (size_t) k] & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 starts at 3 and becomes 3 * 64 + 41 =
            // 233.
            value = (value << 6) | (b[i + (size_t) k] & 0x3fu);
        }
        if (value < lowest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}

juce::String textFromBytes (const void* bytes, size_t size)
{
    auto* start = static_cast<const char*> (bytes);
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (start))
        start += 3, size -= 3;
    if (isWellFormedUtf8 (start, size))
        return juce::String::fromUTF8 (start, (int) size);

    // The extra element stays 0 and ends the text, since the string is built from a bare pointer.
    std::vector<juce::juce_wchar> wide (size + 1, 0);
    for (size_t i = 0; i < size; ++i)
        wide[i] = (juce::juce_wchar) (unsigned char) start[i];
    return juce::String (juce::CharPointer_UTF32 (wide.data()));
}

namespace
{
// How many bytes of a well-formed UTF-8 sequence start at bytes[i]; 0 when none does.
size_t wellFormedSequenceAt (const std::string& bytes, size_t i)
{
    const auto lead = (unsigned char) bytes[i];
    const size_t length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
    return length > 0 && i + length <= bytes.size() && isWellFormedUtf8 (bytes.data() + i, length) ? length : 0;
}

void appendHexByte (std::string& out, unsigned char c)
{
    static const char hex[] = "0123456789abcdef";
    out += std::string ("\\x") + hex[c >> 4] + hex[c & 15];
}
}

std::string readableBytes (const std::string& bytes)
{
    std::string out;
    out.reserve (bytes.size());
    for (size_t i = 0; i < bytes.size();)
    {
        // After a bad byte the scan resumes at the very next one: E2 41 gives \xe2 followed by A.
        if (const auto n = wellFormedSequenceAt (bytes, i))
        {
            out.append (bytes, i, n);
            i += n;
        }
        else
            appendHexByte (out, (unsigned char) bytes[i++]);
    }
    return out;
}

// Doubling the backslash keeps a name that holds a backslash and an n distinct from one with a
// real newline.
std::string quotableOnOneLine (const std::string& utf8)
{
    std::string out;
    out.reserve (utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        const char ch = utf8[i];
        const auto c = (unsigned char) ch;
        if (c >= 0x80)
        {
            const auto n = wellFormedSequenceAt (utf8, i);
            if (n == 0)
                appendHexByte (out, c);
            else
                out.append (utf8, i, n);
            // The loop's own ++i covers the last byte, so a three-byte sequence moves i by 2 here.
            i += n > 0 ? n - 1 : 0;
        }
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7f)
            appendHexByte (out, c);
        else
            out += ch;
    }
    return out;
}
