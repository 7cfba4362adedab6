/*
 * Turns text typed for the ceiling into a number, strictly: parse() accepts or refuses the whole
 * text and gives a reason, and getValueFromText() passes a refusal to onTextRefused and leaves the
 * value unchanged.
 */
#include "ui/widgets/CeilingSlider.h"

CeilingSlider::Parsed CeilingSlider::parse (const juce::String& text, double minimum, double maximum)
{
    auto t = text.trim();
    if (t.endsWithIgnoreCase ("db"))
        t = t.dropLastCharacters (2).trimEnd();

    // Rebuilt in plain form for the number reader: a typographic minus becomes '-' and a decimal
    // comma '.', so "−1,5 dB" is read as "-1.5".
    juce::String number;
    int digits = 0, separators = 0;
    for (int i = 0; i < t.length(); ++i)
    {
        const auto c = t[i];
        if (i == 0 && (c == '-' || c == '+' || c == 0x2212))
            number << (c == '+' ? '+' : '-');
        else if (c >= '0' && c <= '9')
        {
            number << juce::String::charToString (c);
            ++digits;
        }
        else if ((c == '.' || c == ',') && separators == 0)
        {
            number << '.';
            ++separators;
        }
        else
            return { false, 0.0, "\"" + text + "\" is not a number." };
    }
    // Catches empty text, a lone sign or a lone separator, which the reader would take for 0.
    if (digits == 0)
        return { false, 0.0, "\"" + text + "\" is not a number." };

    // JUCE's reader ignores the C locale's decimal separator.
    const double value = number.getDoubleValue();
    if (value < minimum || value > maximum)
        return { false, 0.0, "\"" + text + "\" is outside the range." };
    return { true, value, {} };
}

double CeilingSlider::getValueFromText (const juce::String& text)
{
    const auto parsed = parse (text, getMinimum(), getMaximum());
    if (parsed.ok)
        return parsed.value;

    if (onTextRefused)
        onTextRefused (text, parsed.reason);
    // The slider keeps its value and shows it again in the box.
    return getValue();
}
