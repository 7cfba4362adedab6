#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Hint texts over the waveform area. Without mouse handling they take the clicks in their
// area while visible. [message thread]
class InstructionOverlayComponent : public juce::Component
{
public:
    explicit InstructionOverlayComponent (const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Colour textColour { 0x88bbccdd };
    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstructionOverlayComponent)
};

class ProcessInstructionOverlay : public juce::Component
{
public:
    explicit ProcessInstructionOverlay (const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Colour textColour { 0x88bbccdd };
    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessInstructionOverlay)
};
