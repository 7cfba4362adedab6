#include "base/ValueFormat.h"

#include <cmath>
#include <sstream>

juce::String formatValue (float x, int decimals)
{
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
    auto p = text.trim().getCharPointer();
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    for (; p.isDigit(); ++p)
        ++digits;
    if (*p == '.')
        for (++p; p.isDigit(); ++p)
            ++digits;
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
    return p.isEmpty();
}
