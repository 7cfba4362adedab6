#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

class TbButton;

class TbButtonListener
{
public:
    virtual ~TbButtonListener() = default;
    virtual void buttonClicked (TbButton* button) {}
};

// Flat caption button with an "on" state. It never toggles itself: the owner writes the
// colour members, borderThickness and toggled, then calls refreshColours. [message thread]
class TbButton : public juce::Component
{
public:
    TbButton();

    void setText (const std::string& text) { caption = text; }
    void refreshColours();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    // Reports on press whether enabled or not; listeners check isEnabled() themselves.
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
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
    juce::Colour currentFill { 0xff000000 };
    juce::Colour currentText { 0xffffffff };
    juce::Colour currentBorder { 0xffffffff };
    TbButtonListener* listener = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TbButton)
};
