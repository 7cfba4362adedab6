#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

// The colour set and state of the program's caption buttons (both widget families), and the
// choice of the current colours: disabled wins over on, on over hover.
struct ButtonColours
{
    // The colours of a switch: its fill and border, the fill under the pointer (with white
    // text), and the fill, text and border when on.
    struct Scheme
    {
        juce::Colour fill, border, hover, on, onText, onBorder;
        float thickness;
    };
    void setScheme (const Scheme& s) noexcept
    {
        normalFill = s.fill;
        normalBorder = s.border;
        hoverFill = s.hover;
        hoverText = juce::Colour (0xffffffff);
        onFill = s.on;
        onText = s.onText;
        onBorder = s.onBorder;
        borderThickness = s.thickness;
    }

    void chooseCurrentColours (bool enabled, bool useHover) noexcept
    {
        if (! enabled)
            setCurrent (disabledFill, disabledText, disabledBorder);
        else if (toggled)
            setCurrent (onFill, onText, onBorder);
        else if (hover && useHover)
            setCurrent (hoverFill, hoverText, normalBorder);
        else
            setCurrent (normalFill, normalText, normalBorder);
    }

    std::string caption;
    juce::Colour normalFill { 0xff000000 };
    juce::Colour disabledFill { 0xff444444 };
    juce::Colour hoverFill { 0xffffffff };
    juce::Colour onFill { 0xffffffff };
    juce::Colour normalBorder { 0xffffffff };
    juce::Colour onBorder { 0xffffffff };
    juce::Colour disabledBorder { 0xffaaaaaa };
    juce::Colour normalText { 0xffffffff };
    juce::Colour hoverText { 0xff000000 };
    juce::Colour onText { 0xff000000 };
    juce::Colour disabledText { 0xffaaaaaa };
    float borderThickness = 1.5f;
    bool toggled = false;
    bool hover = false;
    juce::Colour currentFill { 0xff000000 };
    juce::Colour currentText { 0xffffffff };
    juce::Colour currentBorder { 0xffffffff };

private:
    void setCurrent (juce::Colour fill, juce::Colour text, juce::Colour border) noexcept
    {
        currentFill = fill;
        currentText = text;
        currentBorder = border;
    }
};
