#pragma once

#include "ui/widgets/VxComponent.h"

namespace Components
{

// Pill-shaped on/off switch. It never flips itself: a click goes to the owner, which sets
// toggled and repaints. [message thread]
class VxToggle : public VxComponent
{
public:
    explicit VxToggle (VxComponent* ownerToReportTo);

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void enablementChanged() override;
    void resized() override;

    int id = 0;
    bool toggled = false;
    bool hover = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxToggle)
};

} // namespace Components
