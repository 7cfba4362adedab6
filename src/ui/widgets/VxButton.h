#pragma once

#include "ui/widgets/VxComponent.h"

#include <string>

namespace Components
{

// Caption button that reports clicks to its owner (id 0); clicks while disabled are dropped.
// [message thread]
class VxButton : public VxComponent,
                 public juce::TooltipClient
{
public:
    explicit VxButton (VxComponent* ownerToReportTo);

    // Reports a click to the owner as a mouse press would.
    virtual void click();
    void refreshColours();

    juce::String getTooltip() override;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;
    void enablementChanged() override;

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
    // Hover colours are used only when set.
    bool hoverHighlight = true;
    juce::String tooltip;
    juce::String disabledTooltip;
    juce::Colour currentFill { normalFill };
    juce::Colour currentText { normalText };
    juce::Colour currentBorder { normalBorder };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxButton)
};

} // namespace Components
