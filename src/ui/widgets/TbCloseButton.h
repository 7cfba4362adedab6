#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TbCloseButton;

class TbCloseButtonListener
{
public:
    virtual ~TbCloseButtonListener() = default;
    virtual void closeButtonPressed (TbCloseButton* button) {}
};

// Round button with a cross; its size is set by the owner. [message thread]
class TbCloseButton : public juce::Component
{
public:
    TbCloseButton();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Colour hoverFill { 0xff888888 };
    juce::Colour lineColour { 0xffdddddd };
    // Line thickness as a fraction of the width.
    float thicknessFactor = 0.07f;
    bool hover = false;
    TbCloseButtonListener* listener = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TbCloseButton)
};
