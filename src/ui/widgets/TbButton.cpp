/*
 * A flat button whose colours are settled before painting: hover, toggle and enablement changes go
 * through refreshColours, and paint draws what that chose. The listener hears of a click on the
 * press, not the release.
 */
#include "ui/widgets/TbButton.h"

TbButton::TbButton() = default;

void TbButton::refreshColours()
{
    chooseCurrentColours (isEnabled(), true);
    repaint();
}

void TbButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    if (isEnabled())
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    refreshColours();
}

void TbButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    refreshColours();
}

void TbButton::mouseDown (const juce::MouseEvent&)
{
    if (listener != nullptr)
        listener->buttonClicked (this);
}

void TbButton::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const float t = borderThickness;

    if (t > 0.0f)
    {
        // The border is a full fill that the inner rectangle then covers: at 100 x 20 with a
        // thickness of 1, the inside is 98 x 18.
        g.setColour (toggled ? onBorder : currentBorder);
        g.fillRect (0, 0, w, h);
    }

    g.setColour (currentFill);
    g.fillRect (juce::Rectangle<float> (t, t, (float) w - 2.0f * t, (float) h - 2.0f * t));

    g.setColour (currentText);
    g.setFont (11.0f);
    g.drawText (caption, 0, 0, w, h, juce::Justification::centred, true);
}

void TbButton::resized()
{
    repaint();
}

// A parent being disabled or enabled must show at once, not only at the owner's next refresh.
void TbButton::enablementChanged()
{
    refreshColours();
}
