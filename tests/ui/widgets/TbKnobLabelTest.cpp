/*
 * Checks the label that surrounds a knob: where it places itself, that it lets the mouse through,
 * and where its tick texts and heading land. The fixture attaches a label to a 50 px knob under a
 * common parent. Drawing is judged from snapshots by the bounds of the inked pixels, so the tests
 * do not depend on exact glyph shapes.
 */
#include "ui/UiTestSupport.h"
#include "ui/widgets/TbKnobLabel.h"

#include <gtest/gtest.h>

namespace
{
struct LabelFixture : ::testing::Test
{
    LabelFixture()
    {
        parent.setSize (300, 200);
        // getComponentAt finds nothing in an invisible component, so the click test needs the
        // parent visible.
        parent.setVisible (true);
        parent.addAndMakeVisible (knob);
        parent.addAndMakeVisible (label);   // on top of the knob, as the screens add them
        knob.setTopLeftPosition (25, 25);
        // The knob already has its position here, because the first test reads the label's bounds
        // with no further call.
        label.attachToKnob (&knob);
        label.heading = "";
    }

    juce::Component parent;
    TbKnob knob { 1.0f };
    TbKnobLabel label;
};

enum class Align { left, centre, right };
struct Tick { juce::Rectangle<int> box; Align align; };
}

TEST_F (LabelFixture, SurroundsItsKnobAndFollowsIt)
{
    // The 100 px label is centred on the 50 px knob, so its corner lies 25 px up and left: (25,
    // 25) gives (0, 0), and (100, 60) gives (75, 35).
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
    knob.setTopLeftPosition (100, 60);
    label.resized();
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (75, 35, 100, 100));
}

TEST_F (LabelFixture, LetsClicksThroughToTheKnob)
{
    EXPECT_EQ (parent.getComponentAt (50, 50), &knob);
}

// Five ticks stand 67.5 degrees apart from -135 to 135. At -67.5 degrees the centre is 34.18 px
// left of and 14.16 px above (50, 50); less half of the 20 px box that is (5.82, 25.84), cut to
// (5, 25).
TEST_F (LabelFixture, PlacesAndJustifiesTicksAroundTheArc)
{
    // Boxes from the tick formula for a 50 px knob in a 100 px label (radius 37).
    const std::vector<std::vector<Tick>> layouts = {
        { { { 40, 3, 20, 20 }, Align::centre } },
        { { { 13, 66, 20, 20 }, Align::right }, { { 5, 25, 20, 20 }, Align::right }, { { 40, 3, 20, 20 }, Align::centre },
          { { 74, 25, 20, 20 }, Align::left }, { { 66, 66, 20, 20 }, Align::left } },
    };

    for (const auto& ticks : layouts)
    {
        SCOPED_TRACE (ticks.size());
        label.tickLabels.assign (ticks.size(), "ab");
        label.tickCount = (int) ticks.size();
        const auto image = uitest::snapshot (label);
        auto inked = [] (juce::Colour c) { return c.getAlpha() > 60; };

        // Nothing outside the boxes.
        juce::RectangleList<int> boxes;
        for (const auto& t : ticks)
            boxes.add (t.box);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (! boxes.containsPoint ({ x, y }))
                    ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;

        for (const auto& t : ticks)
        {
            const auto ink = uitest::inkBounds (image, t.box, inked);
            ASSERT_FALSE (ink.isEmpty()) << t.box.toString();
            // Ink under 16 px leaves more than 4 px of slack in the box, enough to tell the
            // alignments apart.
            EXPECT_LT (ink.getWidth(), 16);
            if (t.align == Align::right)
            {
                EXPECT_GE (ink.getRight(), t.box.getRight() - 2) << t.box.toString();
                EXPECT_GE (ink.getX(), t.box.getX() + 4);
            }
            else if (t.align == Align::left)
            {
                EXPECT_LE (ink.getX(), t.box.getX() + 2) << t.box.toString();
                EXPECT_LE (ink.getRight(), t.box.getRight() - 4);
            }
            else
            {
                EXPECT_NEAR (ink.getCentreX(), t.box.getCentreX(), 2) << t.box.toString();
            }
        }
    }
}

TEST_F (LabelFixture, HeadingSitsCentredInTheBandBelowTheKnob)
{
    label.heading = "LOUDNESS";
    const auto image = uitest::snapshot (label);
    const auto ink = uitest::inkBounds (image, label.getLocalBounds(), [] (juce::Colour c) { return c.getAlpha() > 60; });
    ASSERT_FALSE (ink.isEmpty());
    // The knob ends at y = 75. Ink is searched over the whole label, so this also shows that
    // nothing else is inked higher up.
    EXPECT_GE (ink.getY(), 75);
    EXPECT_GE (ink.getBottom(), 95);
    EXPECT_NEAR (ink.getCentreX(), 50, 2);
}

TEST (TbKnobLabel, DrawsNothingWithoutAKnob)
{
    TbKnobLabel label;
    // No knob supplies the bounds here, so the size is set by hand; an empty label would pass
    // without proving anything.
    label.setSize (100, 100);
    label.tickLabels = { "a" };
    label.tickCount = 1;
    const auto image = uitest::snapshot (label);
    EXPECT_TRUE (uitest::inkBounds (image, label.getLocalBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }).isEmpty());
}
