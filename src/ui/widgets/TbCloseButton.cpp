/*
 * Draws a ringed cross that scales with the component, filled behind while the mouse is over it,
 * and reports a press to the listener at once.
 */
#include "ui/widgets/TbCloseButton.h"

TbCloseButton::TbCloseButton() = default;

void TbCloseButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void TbCloseButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void TbCloseButton::mouseDown (const juce::MouseEvent&)
{
    if (listener != nullptr)
        listener->closeButtonPressed (this);
}

void TbCloseButton::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const float t = (float) w * thicknessFactor;

    if (hover)
    {
        g.setColour (hoverFill);
        g.fillEllipse (0.0f, 0.0f, (float) w, (float) h);
    }

    g.setColour (lineColour);
    // A stroke is centred on its path, so the ring is inset by half its thickness to stay inside
    // the bounds: at width 40, t is 2.8 and the inset 1.4.
    g.drawEllipse (t / 2.0f, t / 2.0f, (float) w - t, (float) h - t, t);

    // The cross fills the central half of the button.
    const float f = (float) (w / 2);
    const float gx = f * 0.5f;
    const float k = (float) (h / 2);
    const float l = k * 0.5f;
    g.drawLine (f - gx, k - l, f + gx, k + l, t);
    g.drawLine (f + gx, k - l, f - gx, k + l, t);
}

void TbCloseButton::resized()
{
    repaint();
}
