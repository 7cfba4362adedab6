#pragma once

#include "ui/widgets/ButtonColours.h"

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
// colour members, borderThickness and toggled, then calls refreshColours. A tooltip set on it
// shows where its window has a TooltipWindow. [message thread]
class TbButton : public juce::Component,
                 public ButtonColours,
                 public juce::SettableTooltipClient
{
public:
    TbButton();

    void setText (const std::string& text) { caption = text; }
    void refreshColours();
    // The "on" state, shown at once.
    void setToggled (bool on)
    {
        toggled = on;
        refreshColours();
    }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    // Reports on press whether enabled or not; listeners check isEnabled() themselves.
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void enablementChanged() override;

    TbButtonListener* listener = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TbButton)
};
