/*
 * Draws a header icon from lines and paths, scaled to the component's width. resized() computes
 * the centre and icon size that the drawing helpers use, and the mouse handlers switch the hover
 * colour and report presses to the owner. Changes raise the dirty flag, and paint() lowers it when
 * it has drawn.
 */
#include "ui/widgets/NavPanelButton.h"

#include <cmath>

NavPanelButton::NavPanelButton (Components::VxComponent* ownerToReportTo)
    : VxComponent (ownerToReportTo)
{
}

void NavPanelButton::setIconType (int type)
{
    iconType = type;
    dirty.exchange (1);
}

void NavPanelButton::resized()
{
    const float w = (float) getWidth();
    centreX = w * 0.5f;
    centreY = (float) getHeight() * 0.5f;
    // With the default inset of 0.2, a width of 40 gives an icon of 24. The height plays no part
    // in the size, so the icon stays square.
    iconWidth = iconHeight = (1.0f - 2.0f * insetFraction) * w;
    dirty.exchange (1);
}

void NavPanelButton::mouseEnter (const juce::MouseEvent&)
{
    dirty.exchange (1);
    hover = true;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

void NavPanelButton::mouseExit (const juce::MouseEvent&)
{
    dirty.exchange (1);
    hover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void NavPanelButton::mouseDown (const juce::MouseEvent&)
{
    // Reported on the press, without waiting for the release; with no owner the press has no
    // effect.
    if (owner != nullptr)
        owner->childEvent (this, iconType, nullptr);
}

void NavPanelButton::paint (juce::Graphics& g)
{
    colour = hover ? juce::Colour (0xff96ffff) : juce::Colour (0xff969696);
    g.setColour (colour);

    const float s = iconWidth;
    switch (iconType)
    {
        case 0: drawPlay (g, s); break;
        case 1:
        case 3: drawDocument (g, s); break;
        case 2: drawGear (g, s); break;
        default: break;
    }

    dirty.exchange (0);
}

// Angle 0 points down, growing counter-clockwise on screen.
juce::Point<float> NavPanelButton::polar (float angle, float radius) const
{
    // Screen y grows downwards, so angle 0 lands at centreY + radius, and a quarter turn
    // (1.5707964) lands to the right of the centre.
    return { centreX + std::sin (angle) * radius, centreY + std::cos (angle) * radius };
}

void NavPanelButton::drawPlay (juce::Graphics& g, float s) const
{
    juce::Path triangle;
    // The corners lie at -30, 90 and 210 degrees: lower left, right and upper left, so the tip
    // points right.
    triangle.addTriangle (polar (-0.5235988f, s / 2.0f), polar (1.5707964f, s / 2.0f), polar (3.6651917f, s / 2.0f));
    g.fillPath (triangle);
}

void NavPanelButton::drawDocument (juce::Graphics& g, float s) const
{
    const float t = s / 20.0f;
    // The unit is an eighth of the icon. At s = 24 it is 3, and the page measures 18 by 24 with a
    // corner of 6 by 6 cut off at the top right.
    const float b = s * 0.125f;
    const float cx = centreX;
    const float cy = centreY;

    g.drawLine (cx - 3 * b, cy - 4 * b, cx + b, cy - 4 * b, t);
    g.drawLine (cx + b, cy - 4 * b, cx + 3 * b, cy - 2 * b, t);
    g.drawLine (cx + 3 * b, cy - 2 * b, cx + 3 * b, cy + 4 * b, t);
    g.drawLine (cx + 3 * b, cy + 4 * b, cx - 3 * b, cy + 4 * b, t);
    g.drawLine (cx - 3 * b, cy + 4 * b, cx - 3 * b, cy - 4 * b, t);

    juce::Path fold;
    fold.addTriangle (cx + b, cy - 4 * b, cx + 3 * b, cy - 2 * b, cx + b, cy - 2 * b);
    g.fillPath (fold);
}

void NavPanelButton::drawGear (juce::Graphics& g, float s) const
{
    const float t = s / 20.0f;
    const float R = s / 2.0f;
    const float Ri = R * 0.6666f;
    const float Rh = Ri * 0.6666f;
    // A sixteenth of pi, 11.25 degrees, so a tooth spans 22.5 degrees. gapEnd is three times that,
    // which makes the gap just as wide.
    const float halfTooth = 0.19634955f;
    const float gapEnd = 0.5890486f;

    auto line = [&g, t] (juce::Point<float> a, juce::Point<float> b) { g.drawLine ({ a, b }, t); };

    // Every pass draws a tooth's outer edge, the flank down, the gap's floor and the flank up. It
    // ends at d + 33.75 degrees, where the next tooth begins 45 degrees on, so eight passes close
    // the outline.
    for (int i = 0; i < 8; ++i)
    {
        const float d = (float) i * 0.7853982f;
        line (polar (d - halfTooth, R), polar (d + halfTooth, R));
        line (polar (d + halfTooth, R), polar (d + halfTooth, Ri));
        line (polar (d + halfTooth, Ri), polar (d + gapEnd, Ri));
        line (polar (d + gapEnd, Ri), polar (d + gapEnd, R));
    }

    // The hub is a circle approximated by 16 chords of 22.5 degrees.
    for (int k = 0; k < 16; ++k)
        line (polar ((float) k * 0.3926991f, Rh), polar ((float) (k + 1) * 0.3926991f, Rh));
}
