#include "base/ValueFormat.h"

#include <gtest/gtest.h>

// What a preset file or the command line may give as a number; JUCE's own reader takes words as
// 0 and overflows on long exponents, so anything else must be refused before it reads.
TEST (ValueFormat, PlainNumbersOnly)
{
    const struct { const char* text; bool plain; } cases[] = {
        { "0", true }, { "-0.5", true }, { "+3", true }, { " 12.25 ", true }, { ".5", true }, { "5.", true },
        { "1e-05", true }, { "-1E+30", true }, { "2.5e0003", true },
        { "", false }, { " ", false }, { "-", false }, { ".", false }, { "e5", false }, { "1e", false },
        { "1e+", false }, { "1-2", false }, { "1.2.3", false }, { "--1", false }, { "0.5dB", false },
        { "nan", false }, { "-inf", false }, { "1e12345", false }, { "0000140789e31204347203103", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isPlainNumber (c.text), c.plain) << '"' << c.text << '"';
}

TEST (ValueFormat, WellFormedUtf8Only)
{
    const struct { std::string bytes; bool wellFormed; } cases[] = {
        { "", true }, { "plain", true }, { "caf\xc3\xa9", true }, { "\xe2\x82\xac", true }, { "\xf0\x9f\x8e\xb5", true },
        { "\xc0\x80", false },          // overlong zero, read by JUCE as the end of the text
        { "\xe0\x80\xaf", false },      // overlong slash
        { "\xed\xa0\x80", false },      // a surrogate
        { "\xf4\x90\x80\x80", false },  // past U+10FFFF
        { "\xf0\x9f\x8e", false },      // cut short
        { "\xc3\x28", false },          // continuation byte missing
        { "\xff", false }, { "\x80", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.wellFormed) << ::testing::PrintToString (c.bytes);
}

TEST (ValueFormat, TextFromBytesReadsBrokenUtf8AsLatin1)
{
    const std::string utf8 = "\xef\xbb\xbf" "caf\xc3\xa9";
    EXPECT_EQ (textFromBytes (utf8.data(), utf8.size()), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9")));
    const std::string latin1 = "caf\xe9 \xc0\x80";
    const auto text = textFromBytes (latin1.data(), latin1.size());
    ASSERT_EQ (text.length(), 7);
    EXPECT_EQ (text[3], (juce::juce_wchar) 0xe9);
    EXPECT_EQ (text[5], (juce::juce_wchar) 0xc0);
    EXPECT_EQ (text[6], (juce::juce_wchar) 0x80);
}

// Messages are one line each; what they quote must not break that or send the terminal codes.
TEST (ValueFormat, QuotableOnOneLine)
{
    const struct { std::string text, quoted; } cases[] = {
        { "plain name.wav", "plain name.wav" },
        { "caf\xc3\xa9", "caf\xc3\xa9" },
        { "a\nb\rc\td", "a\\nb\\rc\\td" },
        { "\x1b[2J", "\\x1b[2J" },
        { "x\x7f", "x\\x7f" },
        { "back\\slash", "back\\\\slash" },
        // A file name of bytes that are no UTF-8: each such byte on its own, the text around it kept.
        { "caf\xe9.wav", "caf\\xe9.wav" },
        { "x\xc0\x80y \xf0\x9f\x8e\xb5 \xf0\x9f", "x\\xc0\\x80y \xf0\x9f\x8e\xb5 \\xf0\\x9f" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (quotableOnOneLine (c.text), c.quoted) << ::testing::PrintToString (c.text);
}

// A name of any bytes shown as UTF-8 text: what is UTF-8 stays, a backslash too, other bytes are \xNN.
TEST (ValueFormat, ReadableBytes)
{
    const struct { std::string bytes, shown; } cases[] = {
        { "plain\\name\n", "plain\\name\n" },
        { "caf\xc3\xa9/caf\xe9.wav", "caf\xc3\xa9/caf\\xe9.wav" },
        { "\xed\xa0\x80\xff", "\\xed\\xa0\\x80\\xff" }, // a surrogate, and a byte never in UTF-8
    };
    for (const auto& c : cases)
    {
        const auto shown = readableBytes (c.bytes);
        EXPECT_EQ (shown, c.shown) << ::testing::PrintToString (c.bytes);
        EXPECT_TRUE (isWellFormedUtf8 (shown.data(), shown.size()));
    }
}
