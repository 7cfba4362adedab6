/*
 * Draws a hint text centred in its component, on one line that ends in an ellipsis when it is too
 * wide. Both overlay classes hand their own text and colour to one shared helper at each paint, so
 * a change to either field shows only after a repaint.
 */
#include "ui/dialogs/InstructionOverlayComponent.h"

namespace
{
void paintInstruction (juce::Graphics& g, const juce::Component& c, juce::Colour colour, const juce::String& text)
{
    g.setColour (colour);
    g.setFont (14.0f);
    g.drawText (text, c.getLocalBounds(), juce::Justification::centred, true);
}
}

InstructionOverlayComponent::InstructionOverlayComponent (const juce::String& textToShow)
    : text (textToShow)
{
}

void InstructionOverlayComponent::paint (juce::Graphics& g)
{
    paintInstruction (g, *this, textColour, text);
}

void InstructionOverlayComponent::resized()
{
    repaint();
}

ProcessInstructionOverlay::ProcessInstructionOverlay (const juce::String& textToShow)
    : text (textToShow)
{
}

void ProcessInstructionOverlay::paint (juce::Graphics& g)
{
    paintInstruction (g, *this, textColour, text);
}

void ProcessInstructionOverlay::resized()
{
    repaint();
}
