#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The ceiling slider, whose text box takes only a plain number inside the range: "-3.5",
// "-3,5", "-3.5 db". Anything else ("abc", "1e9", "-9") leaves the value as it was and is
// reported to onTextRefused with the reason. [message thread]
class CeilingSlider : public juce::Slider
{
public:
    struct Parsed
    {
        bool ok = false;
        double value = 0.0;
        // Why the text was refused; empty when ok.
        juce::String reason;
    };

    // Reads typed text: optional sign (also the Unicode minus), digits with "." or "," as the
    // decimal separator, an optional "db" suffix in any case. No exponents, no other characters.
    static Parsed parse (const juce::String& text, double minimum, double maximum);

    double getValueFromText (const juce::String& text) override;

    std::function<void (const juce::String& text, const juce::String& reason)> onTextRefused;
};
