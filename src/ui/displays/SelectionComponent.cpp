/*
 * Shades a view outside a chosen range and tints the inside. The range is kept as fractions and
 * turned into pixels on each paint, so it follows a resize.
 */
#include "ui/displays/SelectionComponent.h"

#include <iostream>
#include <utility>

namespace Components::Modules
{

void SelectionComponent::setRange (double a, double b)
{
    // Ordered here because paint() takes end - start as a width.
    if (a > b)
        std::swap (a, b);
    rangeStart = a;
    rangeEnd = b;
    setVisible (true);
    repaint();
}

void SelectionComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto start = (float) (rangeStart * w);
    const auto end = (float) (rangeEnd * w);

    g.setColour (outsideColour);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, start, h));
    g.fillRect (juce::Rectangle<float> (end, 0.0f, w - end, h));
    g.setColour (insideColour);
    g.fillRect (juce::Rectangle<float> (start, 0.0f, end - start, h));
}

void SelectionComponent::mouseDown (const juce::MouseEvent&)
{
    // With a handler set, hiding the overlay is left to it.
    if (onUndoSelection)
        onUndoSelection();
    else
        setVisible (false);
}

} // namespace Components::Modules
