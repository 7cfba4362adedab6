#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

class TbKnob;

class TbKnobListener
{
public:
    virtual ~TbKnobListener() = default;
    virtual void knobValueChanged (TbKnob* knob) {}
};

// Rotary control: 200 px of drag up or right sweeps the whole range (2000 px with Shift held);
// the wheel and the arrow keys of a focused knob move it by notches, a double click returns it
// to its starting value. It never writes the control table; the listener reads
// normalisedValue. [message thread]
class TbKnob : public juce::Component,
               public juce::SettableTooltipClient
{
public:
    explicit TbKnob (float scale);

    void setRange (float min, float max, float step);
    // Neither setter notifies the listener.
    void setValue (float x);
    void setNormalisedValue (float x);

    // round(v / step) * step, halves away from zero.
    float quantise (float v) const;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    // Arrows move by a notch (by one step with Shift); every other key goes on to the parent.
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override {}

    float scale;
    float innerRadius = 20.0f;
    float outerRadius = 25.0f;
    // Fraction of the scaled inner radius where the pointer starts.
    float pointerStart = 0.4f;
    float pointerThickness = 2.0f;
    // Control-table slot the owner maps this knob to.
    int knobId = -1;
    juce::Colour innerColour { 0xff272b2e };
    juce::Colour outerColour { 0xff000000 };
    juce::Colour pointerColour { 0xffe0e0e0 };
    float maximum = 1.0f;
    float minimum = 0.0f;
    float step = 0.01f;
    float normalisedValue = 0.5f;
    float dragStartValue = 0.5f;
    // Where a double click returns to; owners set it to the value they construct the knob with.
    float startValue = 0.5f;
    float value = 1.0f;
    float requestedValue = 0.5f;
    std::string name;
    TbKnobListener* listener = nullptr;
    // Counts the knob's gestures: a press (and its drag), a double click, a burst of wheel
    // notches or arrow presses with less than burstGapMs between them. Changes with the same
    // count are one step for undo.
    int gesture = 0;
    static constexpr juce::uint32 burstGapMs = 600;

    // Pointer sweep: 270 degrees, centred straight up.
    static constexpr float sweepRadians = 4.7123889803850005f;
    // Pixels of drag for the whole range; Shift divides the speed by fineDragFactor.
    static constexpr float dragPixelsPerRange = 200.0f;
    static constexpr float fineDragFactor = 10.0f;
    // One wheel notch or arrow press: a hundredth of the range, or the step when it is coarser.
    float notchSize() const;

private:
    // Moves by whole notches (or steps when fine), clamps and tells the listener.
    void nudge (int count, bool fine);
    void moveTo (float v);

    // The point and value a drag measures from; moved when Shift changes during the drag so
    // the value does not jump.
    juce::Point<float> dragOrigin;
    bool dragIsFine = false;
    // Wheel travel not yet turned into a notch (smooth-scrolling devices send fractions).
    float wheelTravel = 0.0f;
    juce::uint32 lastNudgeMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TbKnob)
};
