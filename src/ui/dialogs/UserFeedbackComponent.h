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

// Transient messages over the main scene: shown fully for 0.75 s, then faded out over 0.5 s; a
// new message restarts the cycle. A message about a control (a knob's value) sits beside that
// control, above it where there is room; any other message sits at the top of the home area.
// Messages stay inside the stage, which the scene sets to everything below its header, so they
// never cover the header's buttons. Covers the whole scene but lets every click through.
// [message thread]
class UserFeedbackComponent : public juce::Component,
                              public juce::Timer
{
public:
    UserFeedbackComponent();
    ~UserFeedbackComponent() override;

    // A message about nothing in particular, at the top of the home area.
    void showMessage (juce::String text);
    // A message about a component (a knob's label, a slider, a button): beside it. The
    // component must share an ancestor with this one.
    void showMessageAbout (juce::String text, const juce::Component& about);
    // The same for an area in this component's coordinates.
    void showMessageNear (juce::String text, juce::Rectangle<int> anchor);

    // Where a message of the given width goes for an anchor: above it, centred on it; else to
    // its right, then its left, then below it; inside the stage in every case, and the home
    // place when the stage has no room beside the anchor at all.
    juce::Rectangle<int> placeNear (juce::Rectangle<int> anchor, int width) const;
    juce::Rectangle<int> homePlace (int width) const;
    // The width a text needs: the nominal width, or more for a long text, within the stage.
    int widthFor (const juce::String& text) const;

    void timerCallback() override;

    // The area messages stay inside, and the area whose top holds the other messages; both
    // in this component's coordinates. Empty: the whole component.
    juce::Rectangle<int> stage, home;
    double fadeStep = 0.05;
    // Life given to a new message; the area is fully visible while life is 1 or more.
    double holdValue = 2.5;
    double life = 0.0;
    int areaWidth = 200;
    int areaHeight = 50;
    // Between a message and its anchor, and between the home area's top and a message.
    int gap = 4;
    int homeMargin = 8;
    std::unique_ptr<UserFeedbackArea> area;

private:
    void show (juce::String text, juce::Rectangle<int> place);
    juce::Rectangle<int> stageArea() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserFeedbackComponent)
};
