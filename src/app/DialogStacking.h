#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>

// Keeps every other window of the program (message boxes, alerts, the preset-name box, JUCE's
// file chooser) above the main window: each new one is marked transient for it, so the window
// manager stacks it on top and gives it the keys. JUCE creates these windows in many places and
// has no hook for a new window, so the desktop's list is looked at a few times a second.
// [message thread]
class DialogStacking : private juce::Timer
{
public:
    explicit DialogStacking (juce::Component& mainWindow);
    ~DialogStacking() override;

    // Marks the windows that appeared since the last look; the timer calls it.
    void update();

private:
    void timerCallback() override { update(); }

    juce::Component& owner;
    std::set<void*> marked;
};
