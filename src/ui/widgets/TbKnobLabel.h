#pragma once

#include "ui/widgets/TbKnob.h"

#include <string>
#include <vector>

// Heading and ring of tick texts around a sibling knob; the knob sits in the label's centre.
// It lets mouse clicks through so that the knob below stays usable. [message thread]
class TbKnobLabel : public juce::Component
{
public:
    TbKnobLabel();

    // The knob must share this label's parent.
    void attachToKnob (TbKnob* knobToAttach);

    void paint (juce::Graphics&) override;
    // Follows the knob; owners call it after moving the knob.
    void resized() override;

    TbKnob* knob = nullptr;
    std::string heading = "LABEL";
    float headingFontHeight = 11.0f;
    juce::Colour headingColour = juce::Colour::fromFloatRGBA (1.0f, 1.0f, 1.0f, 1.0f);
    float tickFontHeight = 9.0f;
    juce::Colour tickColour = juce::Colour::fromFloatRGBA (1.0f, 1.0f, 1.0f, 0.75f);
    std::vector<std::string> tickLabels;
    int tickCount = 0;
    float tickDistance = 12.0f;
    int margin = 25;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TbKnobLabel)
};
