/*
 * Checks a rotary knob from its size and pointer angle to the way drags, wheel, keys, double
 * clicks and setters change its value. The tests call the mouse and key handlers directly and then
 * read normalisedValue, which runs from 0 to 1 whatever the range. Most of the expected numbers
 * come from three rules: 200 px of drag cover the full range, results snap to the step, and values
 * stop at the ends. A counting listener tells user input, which is reported, from setters, which
 * are not.
 */
#include "ui/UiTestSupport.h"
#include "ui/widgets/TbKnob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

namespace
{
// The unnamed namespace keeps this type apart from others of the same name in the test program.
struct CountingListener : TbKnobListener
{
    void knobValueChanged (TbKnob* k) override { ++calls; last = k; }
    int calls = 0;
    TbKnob* last = nullptr;
};

// Press at the centre, then drag by (dx, dy).
float dragBy (TbKnob& knob, float dx, float dy)
{
    // The press comes first because the drag is measured from it. The last two arguments of the
    // drag event repeat the press position (25, 25), so dx and dy are the whole distance moved.
    knob.mouseDown (uitest::mouseAt (knob, 25, 25));
    knob.mouseDrag (uitest::mouseAt (knob, 25 + dx, 25 + dy, 25, 25));
    return knob.normalisedValue;
}
}

TEST (TbKnob, SizeFollowsScale)
{
    // The knob takes its size from the constructor's scale, 50 px times the scale, with no setSize
    // from the caller.
    TbKnob one (1.0f), half (0.5f);
    EXPECT_EQ (one.getBounds(), juce::Rectangle<int> (0, 0, 50, 50));
    EXPECT_EQ (half.getBounds(), juce::Rectangle<int> (0, 0, 25, 25));
}

TEST (TbKnob, PointerSweeps270DegreesFromMinimumToMaximum)
{
    TbKnob knob (1.0f);
    // Pixel centres on the pointer line, 14 px from the centre, at -135, 0 and +135 degrees.
    const juce::Point<int> at[] = { { 15, 34 }, { 24, 11 }, { 34, 34 } };
    const float values[] = { 0.0f, 0.5f, 1.0f };

    for (int v = 0; v < 3; ++v)
    {
        SCOPED_TRACE (values[v]);
        knob.setNormalisedValue (values[v]);
        const auto image = uitest::snapshot (knob);
        // Each value must light its own point and leave the other two in the body colour, so a
        // pointer that is missing, doubled or turned the wrong way fails.
        for (int p = 0; p < 3; ++p)
        {
            const auto colour = uitest::argb (image, at[p].x, at[p].y);
            EXPECT_EQ (colour, p == v ? 0xffe0e0e0u : 0xff272b2eu) << "point " << p;
        }
        EXPECT_EQ (uitest::argb (image, 25, 2), 0xff000000u);  // outer ring
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);      // outside the disc
    }
}

// The distance is dx - dy, rounded to whole pixels, then divided by 200 and added to the start.
// For 30 px at step 0.25 that is 0.5 + 0.15 = 0.65, or 2.6 steps, which rounds to 3 and gives
// 0.75. For -26 px it is 0.37, or 1.48 steps, which gives 0.25.
TEST (TbKnob, DragMapsPixelsToValue)
{
    struct Case { float start, step, dx, dy, expected; };
    const Case cases[] = {
        { 0.5f, 0.01f, 100, 0, 1.0f },
        { 0.5f, 0.01f, 180, 0, 1.0f },      // further keeps the maximum
        { 0.5f, 0.01f, 100, 100, 0.5f },    // right and down cancel
        { 0.5f, 0.01f, 0, -50, 0.75f },     // up raises
        { 0.5f, 0.01f, -130, 0, 0.0f },
        { 0.2f, 0.01f, 0.5f, 0, 0.2f },     // half a pixel rounds to even: no move
        { 0.2f, 0.01f, 1.5f, 0, 0.21f },    // 1.5 rounds to 2 pixels
        { 0.5f, 0.25f, 30, 0, 0.75f },      // 0.65 snaps to the nearest quarter
        { 0.5f, 0.25f, -25, 0, 0.5f },      // 0.375 is a half step: rounds up
        { 0.5f, 0.25f, -26, 0, 0.25f },
    };

    for (const auto& c : cases)
    {
        TbKnob knob (1.0f);
        knob.setRange (0.0f, 1.0f, c.step);
        knob.setNormalisedValue (c.start);
        EXPECT_NEAR (dragBy (knob, c.dx, c.dy), c.expected, 1e-5f)
            << "from " << c.start << " by (" << c.dx << ", " << c.dy << ") step " << c.step;
    }
}

TEST (TbKnob, QuarterStepDragYieldsOnlyQuarters)
{
    TbKnob knob (1.0f);
    knob.setRange (0.0f, 1.0f, 0.25f);
    std::set<float> seen;
    // 120 px are worth 0.6, more than the 0.5 to either end, so the sweep reaches both stops.
    // Starting again from 0.5 each time keeps the drags independent.
    for (int dx = -120; dx <= 120; ++dx)
    {
        knob.setNormalisedValue (0.5f);
        seen.insert (dragBy (knob, (float) dx, 0));
    }
    // Quarters are exact in binary, so the floats can be compared without a tolerance. Equality
    // demands that each quarter is reached and that nothing else appears.
    EXPECT_EQ (seen, (std::set<float> { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }));
}

TEST (TbKnob, ListenerHearsEveryDragEventButNoSetter)
{
    TbKnob knob (1.0f);
    CountingListener listener;
    knob.listener = &listener;

    // The value and its normalised form are held at the top of the range, while requestedValue
    // keeps the number as it was asked for.
    knob.setValue (2.0f);
    EXPECT_FLOAT_EQ (knob.normalisedValue, 1.0f);
    EXPECT_FLOAT_EQ (knob.value, 1.0f);
    EXPECT_FLOAT_EQ (knob.requestedValue, 2.0f);
    knob.setNormalisedValue (-0.5f);
    EXPECT_FLOAT_EQ (knob.normalisedValue, 0.0f);
    EXPECT_EQ (listener.calls, 0);

    knob.mouseDown (uitest::mouseAt (knob, 25, 25));
    for (int i = 0; i < 3; ++i)   // the same position three times: unchanged, still reported
        knob.mouseDrag (uitest::mouseAt (knob, 35, 25, 25, 25));
    EXPECT_EQ (listener.calls, 3);
    EXPECT_EQ (listener.last, &knob);
    // The setter left the knob at 0, and 10 px add 10 / 200 = 0.05. Repeating the event does not
    // add up to 0.15, because the distance counts from the press.
    EXPECT_FLOAT_EQ (knob.normalisedValue, 0.05f);
}

TEST (TbKnob, SetValueMapsTheRangeAndQuantises)
{
    // x is clamped to the range and mapped to 0..1 before the comparison: -1.5 in -6..0 is 4.5 / 6
    // = 0.75, and 3 lies above the range and gives 1.
    struct Case { float min, max, step, x, expected; };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.01f, 0.333f, 0.33f },
        { 0.0f, 1.0f, 0.25f, 0.125f, 0.25f },   // a half step rounds away from zero
        { -6.0f, 0.0f, 0.01f, -1.5f, 0.75f },
        { -6.0f, 0.0f, 0.01f, 3.0f, 1.0f },
        { 0.5f, 0.5f, 0.01f, 0.7f, 0.0f },      // empty range: no division by zero
        { 0.0f, 1.0f, 0.0f, 0.123f, 0.123f },   // zero step: no quantisation
    };
    for (const auto& c : cases)
    {
        TbKnob knob (1.0f);
        knob.setRange (c.min, c.max, c.step);
        knob.setValue (c.x);
        EXPECT_NEAR (knob.normalisedValue, c.expected, 1e-6f) << c.min << ".." << c.max << " step " << c.step << " x " << c.x;
    }
}

TEST (TbKnob, ShiftDragIsTenTimesFinerAndSwitchingMidDragDoesNotJump)
{
    const juce::ModifierKeys plain (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys shift (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

    TbKnob knob (1.0f);
    knob.setRange (0.0f, 1.0f, 0.001f);
    knob.setNormalisedValue (0.5f);
    knob.mouseDown (uitest::mouseAt (knob, 25, 25, 25, 25, shift));
    // With Shift held, 100 px are worth 100 / 2000 = 0.05 instead of 0.5.
    knob.mouseDrag (uitest::mouseAt (knob, 125, 25, 25, 25, shift));
    EXPECT_NEAR (knob.normalisedValue, 0.55f, 1e-5f);

    // Shift let go 100 px on: the coarse drag carries on from 0.55, not from the press.
    knob.mouseDrag (uitest::mouseAt (knob, 125, 25, 25, 25, plain));
    // The first event with changed modifiers arrives at the same position and must only move the
    // reference point. Measured from the press at the coarse rate, it would jump to 0.5 + 100 /
    // 200 = 1.
    EXPECT_NEAR (knob.normalisedValue, 0.55f, 1e-5f);
    knob.mouseDrag (uitest::mouseAt (knob, 145, 25, 25, 25, plain));
    EXPECT_NEAR (knob.normalisedValue, 0.65f, 1e-5f);
    // And Shift pressed again: fine from there.
    knob.mouseDrag (uitest::mouseAt (knob, 145, 25, 25, 25, shift));
    knob.mouseDrag (uitest::mouseAt (knob, 145, -55, 25, 25, shift));
    // The last move goes 80 px up with Shift held: 80 / 2000 = 0.04 on top of 0.65.
    EXPECT_NEAR (knob.normalisedValue, 0.69f, 1e-5f);
}

TEST (TbKnob, WheelArrowsAndDoubleClickMoveTheKnobAndTellTheListener)
{
    constexpr float notch = 50.0f / 256.0f;  // one click of an X11 wheel in JUCE
    const auto wheel = [] (float deltaY, bool reversed = false, bool smooth = false)
    {
        // Captures by value, because the arguments of the outer lambda are gone by the time the
        // table is run. mouseWheelMove returns nothing, so the action reports true to fit the
        // signature it shares with keyPressed.
        return [=] (TbKnob& k)
        {
            juce::MouseWheelDetails w { 0.0f, deltaY, reversed, smooth, false };
            k.mouseWheelMove (uitest::mouseAt (k, 25, 25), w);
            return true;
        };
    };
    const auto key = [] (int code, int mods = 0)
    {
        return [=] (TbKnob& k) { return k.keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0)); };
    };
    const auto doubleClick = [] (TbKnob& k)
    {
        k.mouseDoubleClick (uitest::mouseAt (k, 25, 25));
        return true;
    };

    // handled is the action's return value; for keys, false means the press is left for the
    // parent.
    struct Case
    {
        const char* what;
        float step, start;
        std::function<bool (TbKnob&)> act;
        float expected;
        bool handled;
    };
    // A notch or a plain arrow moves by 0.01 or by one step, whichever is larger: ten steps at
    // 0.001, but a single one at 0.25. Shift with an arrow brings that down to one step, 0.501.
    const Case cases[] = {
        { "wheel up one notch", 0.001f, 0.5f, wheel (notch), 0.51f, true },
        { "wheel down two notches at once", 0.001f, 0.5f, wheel (-2 * notch), 0.48f, true },
        { "reversed wheel", 0.001f, 0.5f, wheel (notch, true), 0.49f, true },
        { "coarse step: one notch is one step", 0.25f, 0.5f, wheel (notch), 0.75f, true },
        { "a small non-smooth delta is still a notch", 0.001f, 0.5f, wheel (0.01f), 0.51f, true },
        { "a third of a smooth notch is not yet a notch", 0.001f, 0.5f, wheel (notch / 3, false, true), 0.5f, true },
        { "the top stays the top", 0.001f, 1.0f, wheel (notch), 1.0f, true },
        { "up arrow", 0.001f, 0.5f, key (juce::KeyPress::upKey), 0.51f, true },
        { "right arrow", 0.001f, 0.5f, key (juce::KeyPress::rightKey), 0.51f, true },
        { "down arrow", 0.001f, 0.5f, key (juce::KeyPress::downKey), 0.49f, true },
        { "left arrow at the bottom", 0.001f, 0.0f, key (juce::KeyPress::leftKey), 0.0f, true },
        { "Shift arrow: one step", 0.001f, 0.5f, key (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier), 0.501f, true },
        { "Ctrl arrow goes to the parent", 0.001f, 0.5f, key (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier), 0.5f, false },
        { "space goes to the parent", 0.001f, 0.5f, key (juce::KeyPress::spaceKey), 0.5f, false },
        { "double click: the starting value", 0.001f, 0.9f, doubleClick, 0.25f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TbKnob knob (1.0f);
        CountingListener listener;
        knob.listener = &listener;
        knob.setRange (0.0f, 1.0f, c.step);
        knob.startValue = 0.25f;
        knob.setNormalisedValue (c.start);

        EXPECT_EQ (c.act (knob), c.handled);
        EXPECT_NEAR (knob.normalisedValue, c.expected, 1e-5f);
        // A handled input may still leave the value alone, as at the top, at the bottom or after a
        // third of a notch. The listener count is checked for the rows that move and for those
        // that are refused.
        const bool moved = c.handled && c.expected != c.start;
        if (moved)
        {
            EXPECT_EQ (listener.calls, 1);
        }
        else if (! c.handled)
        {
            EXPECT_EQ (listener.calls, 0);
        }
    }
}

TEST (TbKnob, SmoothWheelFractionsAddUpToNotchesAndDisabledKnobsIgnoreInput)
{
    TbKnob knob (1.0f);
    knob.setRange (0.0f, 1.0f, 0.001f);
    knob.setNormalisedValue (0.5f);
    // Each event carries a third of a notch, flagged as smooth. The knob has to keep the remainder
    // between events: six thirds make two notches, so 0.5 becomes 0.52.
    const juce::MouseWheelDetails third { 0.0f, 50.0f / 256.0f / 3.0f, false, true, false };
    for (int i = 0; i < 6; ++i)
        knob.mouseWheelMove (uitest::mouseAt (knob, 25, 25), third);
    EXPECT_NEAR (knob.normalisedValue, 0.52f, 1e-5f);

    // Once disabled, the knob ignores the wheel, the arrow and the double click alike, and
    // keyPressed returns false so that the key can travel on.
    knob.setEnabled (false);
    const juce::MouseWheelDetails notch { 0.0f, 50.0f / 256.0f, false, false, false };
    knob.mouseWheelMove (uitest::mouseAt (knob, 25, 25), notch);
    EXPECT_FALSE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    knob.mouseDoubleClick (uitest::mouseAt (knob, 25, 25));
    EXPECT_NEAR (knob.normalisedValue, 0.52f, 1e-5f);
}
