/*
 * Draws a caption button and passes presses to its owner through childEvent. Pointer entry, exit,
 * presses and enablement changes all end in refreshColours, which picks the current colours that
 * paint reads later.
 */
#include "ui/widgets/VxButton.h"

namespace Components
{

VxButton::VxButton (VxComponent* ownerToReportTo)
    : VxComponent (ownerToReportTo)
{
}

void VxButton::click()
{
    if (owner != nullptr && isEnabled())
        owner->childEvent (this, 0, nullptr);
}

void VxButton::refreshColours()
{
    // The choice is made here and not in paint, so a change of enablement or hover shows only
    // after this call.
    chooseCurrentColours (isEnabled(), hoverHighlight);
    dirty.exchange (1);
    repaint();
}

juce::String VxButton::getTooltip()
{
    return isEnabled() ? tooltip : disabledTooltip;
}

void VxButton::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const float t = borderThickness;

    if (t > 0.0f)
    {
        g.setColour (toggled ? onBorder : currentBorder);
        g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 2.0f);
    }

    g.setColour (currentFill);
    // The fill covers the part of the 2 pixel outline that lies inside t: with t = 1, a 60 by 20
    // button gets a 58 by 18 fill at (1, 1).
    g.fillRect (juce::Rectangle<float> (t, t, (float) w - 2.0f * t, (float) h - 2.0f * t));

    g.setColour (currentText);
    g.setFont (11.0f);
    g.drawText (caption, 0, 0, w, h, juce::Justification::centred, true);
}

void VxButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    refreshColours();
}

void VxButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    refreshColours();
}

void VxButton::mouseDown (const juce::MouseEvent&)
{
    if (owner != nullptr && isEnabled())
        owner->childEvent (this, 0, nullptr);
    refreshColours();
}

void VxButton::resized()
{
    repaint();
}

// A parent being disabled or enabled must show at once.
void VxButton::enablementChanged()
{
    refreshColours();
}

} // namespace Components
