#include "ui/widgets/TbKnob.h"

#include <cmath>

TbKnob::TbKnob (float knobScale)
    : scale (knobScale)
{
    const int size = (int) (outerRadius * 2.0f * scale);
    setSize (size, size);
}

void TbKnob::setRange (float min, float max, float newStep)
{
    minimum = min;
    maximum = max;
    step = newStep;
}

float TbKnob::quantise (float v) const
{
    // A zero step would turn every value into NaN.
    if (! (step > 0.0f))
        return v;
    return std::round (v * (1.0f / step)) * step;
}

void TbKnob::setValue (float x)
{
    requestedValue = x;
    value = juce::jlimit (juce::jmin (minimum, maximum), juce::jmax (minimum, maximum), x);
    const float range = maximum - minimum;
    normalisedValue = quantise (range != 0.0f ? (value - minimum) / range : 0.0f);
    repaint();
}

void TbKnob::setNormalisedValue (float x)
{
    normalisedValue = quantise (juce::jlimit (0.0f, 1.0f, x));
    repaint();
}

void TbKnob::mouseEnter (const juce::MouseEvent&)
{
    if (isEnabled())
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TbKnob::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void TbKnob::mouseDown (const juce::MouseEvent&)
{
    dragStartValue = normalisedValue;
}

void TbKnob::mouseDrag (const juce::MouseEvent& e)
{
    const auto offset = e.position - e.mouseDownPosition;
    // nearbyint: nearest integer, halves to even.
    const float dx = std::nearbyint (offset.x);
    const float dy = std::nearbyint (offset.y);
    float v = dragStartValue - dy / 200.0f + dx / 200.0f;
    v = juce::jlimit (0.0f, 1.0f, quantise (v));
    normalisedValue = v;
    repaint();

    if (listener != nullptr)
        listener->knobValueChanged (this);
}

void TbKnob::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const float c = scale;

    g.setColour (outerColour);
    g.fillEllipse (0.0f, 0.0f, (float) w, (float) h);

    g.setColour (innerColour);
    const float e = (outerRadius - innerRadius) * c;
    g.fillEllipse (e, e, (float) w - 2.0f * e, (float) h - 2.0f * e);

    g.setColour (pointerColour);
    const float angle = (normalisedValue - 0.5f) * sweepRadians;
    const float r = c * innerRadius;
    const float cx = (float) (w / 2);
    const float cy = (float) (h / 2);
    const float sinA = std::sin (angle);
    const float cosA = std::cos (angle);
    g.drawLine (cx + sinA * r * pointerStart, cy - cosA * r * pointerStart,
                cx + sinA * r, cy - cosA * r, pointerThickness);
}
