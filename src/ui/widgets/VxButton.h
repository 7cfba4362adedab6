#pragma once

#include "ui/widgets/ButtonColours.h"
#include "ui/widgets/VxComponent.h"

#include <string>

namespace Components
{

// Caption button that reports clicks to its owner (id 0); clicks while disabled are dropped.
// [message thread]
class VxButton : public VxComponent,
                 public juce::TooltipClient,
                 public ButtonColours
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

    // Hover colours are used only when set.
    bool hoverHighlight = true;
    juce::String tooltip;
    juce::String disabledTooltip;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxButton)
};

} // namespace Components
