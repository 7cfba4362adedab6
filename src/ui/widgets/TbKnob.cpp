/*
 * Turns drags, wheel travel, arrow keys and double clicks into a position from 0 to 1 and draws it
 * as a pointer. Drags set normalisedValue in mouseDrag, while the other inputs end in moveTo; both
 * quantise, clamp and repaint before they tell the listener. gesture is raised before the change
 * it belongs to is reported, so a listener can group changes by it. setRange leaves the position
 * as it was, so call setValue after it.
 */
#include "ui/widgets/TbKnob.h"

#include <cmath>

TbKnob::TbKnob (float knobScale)
    : scale (knobScale)
{
    const int size = (int) (outerRadius * 2.0f * scale);
    setSize (size, size);
    // Focus comes with a click; the arrows then move the knob.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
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
    // With a step of 0.01, 0.456 becomes 46 steps, 0.46.
    return std::round (v * (1.0f / step)) * step;
}

void TbKnob::setValue (float x)
{
    requestedValue = x;
    // The limits may be given in reverse: from 10 down to 0, a value of 2.5 sits at (2.5 - 10) /
    // -10 = 0.75. The step applies to this position, not to the value, and gestures later move the
    // position without updating value.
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

void TbKnob::mouseDown (const juce::MouseEvent& e)
{
    ++gesture;
    dragStartValue = normalisedValue;
    dragOrigin = e.mouseDownPosition;
    dragIsFine = e.mods.isShiftDown();
}

void TbKnob::mouseDrag (const juce::MouseEvent& e)
{
    const bool fine = e.mods.isShiftDown();
    if (fine != dragIsFine)
    {
        dragIsFine = fine;
        dragStartValue = normalisedValue;
        dragOrigin = e.position;
    }

    const auto offset = e.position - dragOrigin;
    // nearbyint: nearest integer, halves to even.
    const float dx = std::nearbyint (offset.x);
    const float dy = std::nearbyint (offset.y);
    const float pixelsPerRange = dragPixelsPerRange * (fine ? fineDragFactor : 1.0f);
    // Measured from the drag's origin rather than the last event, so rounding does not build up.
    // From 0.5, 40 pixels up give 0.7, or 0.52 with Shift.
    float v = dragStartValue - dy / pixelsPerRange + dx / pixelsPerRange;
    v = juce::jlimit (0.0f, 1.0f, quantise (v));
    normalisedValue = v;
    repaint();

    if (listener != nullptr)
        listener->knobValueChanged (this);
}

void TbKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isEnabled())
    {
        ++gesture;
        moveTo (startValue);
    }
}

float TbKnob::notchSize() const
{
    return juce::jmax (step, 0.01f);
}

void TbKnob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled())
        return;

    // JUCE reports one notch of an X11 wheel as 50/256.
    constexpr float travelPerNotch = 50.0f / 256.0f;
    float delta = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
    if (wheel.isReversed)
        delta = -delta;
    if (delta == 0.0f)
        return;

    int notches;
    if (wheel.isSmooth)
    {
        wheelTravel += delta;
        // The tolerance keeps three thirds of a notch from summing to just under one.
        const float tolerance = wheelTravel > 0.0f ? 1.0e-4f : -1.0e-4f;
        // The cast drops the fraction, which stays in wheelTravel for the next event: a travel of
        // 0.25 is 1.28 notches, so one is taken and about 0.055 is kept.
        notches = (int) (wheelTravel / travelPerNotch + tolerance);
        wheelTravel -= (float) notches * travelPerNotch;
    }
    else
    {
        // A click of a wheel is at least one notch, whatever size the platform gives it.
        notches = juce::roundToInt (delta / travelPerNotch);
        if (notches == 0)
            notches = delta > 0.0f ? 1 : -1;
    }

    if (notches != 0)
        nudge (notches, false);
}

bool TbKnob::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Returning false lets shortcuts with these modifiers go on to the parent.
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown() || ! isEnabled())
        return false;

    const int code = key.getKeyCode();
    int direction = 0;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        direction = 1;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        direction = -1;
    else
        return false;

    nudge (direction, mods.isShiftDown());
    return true;
}

void TbKnob::nudge (int count, bool fine)
{
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction holds when the counter wraps: from 0xffffff00 to 0x100 is 512 ms, still
    // the same burst.
    if (now - lastNudgeMs > burstGapMs)
        ++gesture;
    lastNudgeMs = now;
    // With a step of 0.001, Shift moves by 0.001 and a plain notch by 0.01; with 0.05 both move by
    // 0.05.
    const float size = fine && step > 0.0f ? step : notchSize();
    moveTo (normalisedValue + (float) count * size);
}

void TbKnob::moveTo (float v)
{
    // Clamped again after rounding because a step that does not divide 1 can pass it: at 0.35, 1.0
    // rounds to three steps, 1.05. The listener is told even if the knob was already at its end.
    normalisedValue = juce::jlimit (0.0f, 1.0f, quantise (juce::jlimit (0.0f, 1.0f, v)));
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
    // Position 0 points 135 degrees left of straight up, 0.5 straight up and 1 135 degrees right.
    const float angle = (normalisedValue - 0.5f) * sweepRadians;
    const float r = c * innerRadius;
    const float cx = (float) (w / 2);
    const float cy = (float) (h / 2);
    const float sinA = std::sin (angle);
    const float cosA = std::cos (angle);
    // Screen y grows downwards, so the cosine is subtracted to point up at angle 0.
    g.drawLine (cx + sinA * r * pointerStart, cy - cosA * r * pointerStart,
                cx + sinA * r, cy - cosA * r, pointerThickness);
}
