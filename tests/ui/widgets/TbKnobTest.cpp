#include "ui/UiTestSupport.h"
#include "ui/widgets/TbKnob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
struct CountingListener : TbKnobListener
{
    void knobValueChanged (TbKnob* k) override { ++calls; last = k; }
    int calls = 0;
    TbKnob* last = nullptr;
};

// Press at the centre, then drag by (dx, dy).
float dragBy (TbKnob& knob, float dx, float dy)
{
    knob.mouseDown (uitest::mouseAt (knob, 25, 25));
    knob.mouseDrag (uitest::mouseAt (knob, 25 + dx, 25 + dy, 25, 25));
    return knob.normalisedValue;
}
}

TEST (TbKnob, SizeFollowsScale)
{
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
        for (int p = 0; p < 3; ++p)
        {
            const auto colour = uitest::argb (image, at[p].x, at[p].y);
            EXPECT_EQ (colour, p == v ? 0xffe0e0e0u : 0xff272b2eu) << "point " << p;
        }
        EXPECT_EQ (uitest::argb (image, 25, 2), 0xff000000u);  // outer ring
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);      // outside the disc
    }
}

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
    for (int dx = -120; dx <= 120; ++dx)
    {
        knob.setNormalisedValue (0.5f);
        seen.insert (dragBy (knob, (float) dx, 0));
    }
    EXPECT_EQ (seen, (std::set<float> { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }));
}

TEST (TbKnob, ListenerHearsEveryDragEventButNoSetter)
{
    TbKnob knob (1.0f);
    CountingListener listener;
    knob.listener = &listener;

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
    EXPECT_FLOAT_EQ (knob.normalisedValue, 0.05f);
}

TEST (TbKnob, SetValueMapsTheRangeAndQuantises)
{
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
