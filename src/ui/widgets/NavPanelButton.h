#pragma once

#include "ui/widgets/VxComponent.h"

// Icon button of the header: 0 play, 1 and 3 document, 2 gear. A click always reaches the
// owner, with the icon type as id. [message thread]
class NavPanelButton : public Components::VxComponent,
                       public juce::TooltipClient
{
public:
    explicit NavPanelButton (Components::VxComponent* ownerToReportTo);

    void setIconType (int type);

    juce::String getTooltip() override { return tooltip; }

    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    int iconType = 0;
    bool hover = false;
    juce::String tooltip;
    // Empty border around the icon on each side, as a fraction of the width.
    float insetFraction = 0.2f;
    float iconWidth = 0.0f;
    float iconHeight = 0.0f;
    float centreX = 0.0f;
    float centreY = 0.0f;
    juce::Colour colour { 0xffffffff };

private:
    void drawPlay (juce::Graphics&, float s) const;
    void drawDocument (juce::Graphics&, float s) const;
    void drawGear (juce::Graphics&, float s) const;
    juce::Point<float> polar (float angle, float radius) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NavPanelButton)
};
