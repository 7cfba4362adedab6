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

// Rotary control dragged with the mouse: 200 px up or right sweeps the whole range. It never
// writes the control table; the listener reads normalisedValue. [message thread]
class TbKnob : public juce::Component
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
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override { return false; }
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
    float value = 1.0f;
    float requestedValue = 0.5f;
    std::string unit = "db";
    std::string name;
    TbKnobListener* listener = nullptr;

    // Pointer sweep: 270 degrees, centred straight up.
    static constexpr float sweepRadians = 4.7123889803850005f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TbKnob)
};
