/*
 * Paints an outline with a round thumb and sends presses to the owner under the toggle's own id,
 * so one childEvent can tell several toggles apart. Hovering changes the cursor but asks for no
 * repaint.
 */
#include "ui/widgets/VxToggle.h"

namespace Components
{

VxToggle::VxToggle (VxComponent* ownerToReportTo)
    : VxComponent (ownerToReportTo)
{
    setOpaque (false);
}

void VxToggle::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w <= h)
        return;

    g.setColour (isEnabled() ? juce::Colour (0xffffffff) : juce::Colour (0xff646464));
    g.drawRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), (float) h / 2.0f, 1.0f);

    const float thumb = (float) (h - 4);
    // The thumb keeps 2 pixels clear: at 40 by 20 it is 16 wide and starts at x = 2 when off, 40 -
    // 16 - 2 = 22 when on.
    const float x = toggled ? (float) w - thumb - 2.0f : 2.0f;
    g.fillEllipse (x, 2.0f, thumb, thumb);
}

void VxToggle::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void VxToggle::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void VxToggle::mouseDown (const juce::MouseEvent&)
{
    if (isEnabled() && owner != nullptr)
        owner->childEvent (this, id, nullptr);
}

void VxToggle::enablementChanged()
{
    repaint();
}

void VxToggle::resized()
{
    repaint();
}

} // namespace Components
