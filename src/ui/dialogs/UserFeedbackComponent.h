#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The message panel: grey box with one line of large text.
class UserFeedbackArea : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

    juce::String text;
};

// Transient messages in a corner of the main scene: shown fully for 0.75 s, then faded out over
// 0.5 s; a new message restarts the cycle. Covers the whole scene but lets every click
// through. [message thread]
class UserFeedbackComponent : public juce::Component,
                              public juce::Timer
{
public:
    UserFeedbackComponent();
    ~UserFeedbackComponent() override;

    // corner: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
    void showMessage (juce::String text, int corner);

    void timerCallback() override;
    // Places the area in its corner.
    void paint (juce::Graphics&) override;

    int corner = 1;
    double fadeStep = 0.05;
    // Life given to a new message; the area is fully visible while life is 1 or more.
    double holdValue = 2.5;
    double life = 0.0;
    double areaWidth = 200.0;
    double areaHeight = 50.0;
    double margin = 20.0;
    std::unique_ptr<UserFeedbackArea> area;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserFeedbackComponent)
};
