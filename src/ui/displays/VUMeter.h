#pragma once

#include "ui/widgets/VxComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Components::Console
{

// A thin vertical peak bar standing on the bottom edge: green up to 0 dB at 89 % of the
// height, orange above. [message thread]
class VUMeter : public VxComponent
{
public:
    explicit VUMeter (VxComponent* ownerToReportTo);

    // Repaints when the level changed; levels below 0.00001 show as an empty bar.
    void refresh() override;
    void paint (juce::Graphics&) override;

    juce::Colour backgroundColour { 0xff282828 };
    juce::Colour barColour { 0xff14f014 };
    juce::Colour overColour { 0xffeea028 };
    float level = 0.0f;
    // The level the bar is painted from.
    float shownLevel = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeter)
};

} // namespace Components::Console
