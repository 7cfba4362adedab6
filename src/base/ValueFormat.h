#pragma once

#include <juce_core/juce_core.h>

// A control value for the feedback messages: x rounded half away from zero to the given number
// of decimals, written as a stream writes a float (six significant digits, no trailing zeros).
juce::String formatValue (float x, int decimals);

// "1 channel", "2 channels": a count with its noun for messages; the plural adds an s.
juce::String countOf (juce::int64 n, const juce::String& singular);

// True when text (surrounding white space aside) is a plain decimal number: an optional sign,
// digits with at most one point, and an optional exponent of up to four digits. Words, "nan",
// "inf" and run-on exponents are not: JUCE's reader takes the first two as 0 and overflows on
// the last.
bool isPlainNumber (const juce::String& text);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or cut-short
// sequences). JUCE's own check lets some of those through, and its strings then read past them.
bool isWellFormedUtf8 (const char* bytes, size_t size);

// Text from a file's bytes: UTF-8 when they are well-formed (a byte-order mark skipped),
// otherwise each byte is read as the Latin-1 character of that number.
juce::String textFromBytes (const void* bytes, size_t size);

// Text as a one-line message may quote it: a control character (a newline in a file name, an
// escape sequence in an argument) is written as \n, \r, \t or \xNN, a backslash as \\, and a
// byte that is no part of well-formed UTF-8 (a Linux file name is any bytes) as \xNN.
std::string quotableOnOneLine (const std::string& utf8);

// Bytes as UTF-8 text: their well-formed UTF-8 as it is, each other byte as \xNN.
std::string readableBytes (const std::string& bytes);
