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
