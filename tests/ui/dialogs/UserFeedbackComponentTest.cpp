/*
 * Checks the short messages shown over the scene: how long they stay, how they fade, where they
 * are placed and that they don't catch clicks. Showing a message sets the text and bounds of one
 * shared area and restarts its countdown, and timer ticks then lower the area's alpha. Placement
 * depends on the stage and home rectangles, so tests that need them set them before showing a
 * message. The fixture stops the timer and calls the tick function itself, which makes the timing
 * exact; the last test uses the real timer.
 */
#include "ui/UiTestSupport.h"
#include "ui/dialogs/UserFeedbackComponent.h"

#include <gtest/gtest.h>

namespace
{
// Ticks driven by hand: one call is 25 ms.
struct FeedbackFixture : ::testing::Test
{
    FeedbackFixture()
    {
        feedback.setSize (1040, 540);
        // A running timer could add ticks of its own to those counted by tick().
        feedback.stopTimer();
    }

    void tick (int n)
    {
        for (int i = 0; i < n; ++i)
            feedback.timerCallback();
    }

    UserFeedbackComponent feedback;
};
}

TEST_F (FeedbackFixture, HoldsFor30TicksThenFadesOver20)
{
    EXPECT_FLOAT_EQ (feedback.area->getAlpha(), 0.0f);
    feedback.showMessage ("Gain: 2 dB");
    struct Step { int ticks; float alpha; };
    // The first three steps add up to 30 ticks at full alpha. After that a tick takes off 1/20:
    // 0.95 at tick 31, 0.5 at 40, 0.05 at 49 and 0 at 50, where it stays.
    const Step steps[] = { { 1, 1.0f }, { 28, 1.0f }, { 1, 1.0f }, { 1, 0.95f }, { 9, 0.5f }, { 9, 0.05f }, { 1, 0.0f }, { 10, 0.0f } };
    int total = 0;
    for (const auto& s : steps)
    {
        tick (s.ticks);
        total += s.ticks;
        // JUCE keeps a component's alpha in 8 bits, so a value can be off by a step of about
        // 0.004.
        EXPECT_NEAR (feedback.area->getAlpha(), s.alpha, 0.006f) << "after " << total << " ticks";
    }
}

TEST_F (FeedbackFixture, ANewMessageReplacesTheTextAndRestartsTheHold)
{
    feedback.showMessage ("first");
    tick (8);   // 0.2 s
    feedback.showMessageNear ("second", { 400, 347, 100, 100 });
    EXPECT_EQ (feedback.area->text, "second");
    EXPECT_EQ (feedback.area->getBounds(), juce::Rectangle<int> (350, 293, 200, 50));
    // Had the hold not restarted, this would be tick 38 of the first message, with alpha already
    // down to 0.6.
    tick (30);
    EXPECT_NEAR (feedback.area->getAlpha(), 1.0f, 0.006f);
    tick (1);
    EXPECT_NEAR (feedback.area->getAlpha(), 0.95f, 0.006f);
}

// The stage is the scene below a 56-pixel header: a message goes above its anchor, else to its
// right, left or below it, never over the anchor and never outside the stage.
TEST_F (FeedbackFixture, PlacesAMessageBesideItsAnchorInsideTheStage)
{
    feedback.stage = { 0, 56, 1040, 484 };
    feedback.home = { 10, 66, 870, 246 };
    using R = juce::Rectangle<int>;
    struct Case { const char* where; R anchor; R expected; bool home = false; };
    // The box is 200 x 50 with a gap of 4. Above the first anchor: x = 450 - 100 = 350, y = 347 -
    // 54 = 293. The header widget has no stage above it, so the box goes to x = 45 + 26 + 4 = 75,
    // and its centred y of 3 is moved down to 56. The home position is centred at 10 + 435 = 445,
    // 8 below the top of the home area.
    const Case cases[] = {
        { "above, centred", { 400, 347, 100, 100 }, { 350, 293, 200, 50 } },
        { "above, kept inside on the left", { 0, 347, 100, 100 }, { 0, 293, 200, 50 } },
        { "above, kept inside on the right", { 1000, 347, 40, 100 }, { 840, 293, 200, 50 } },
        { "right of a header widget, below the header", { 45, 15, 26, 26 }, { 75, 56, 200, 50 } },
        { "left where the right has no room", { 900, 60, 140, 40 }, { 696, 56, 200, 50 } },
        { "below a full-width anchor", { 0, 60, 1040, 40 }, { 420, 104, 200, 50 } },
        { "home when nothing beside fits", { 0, 56, 1040, 484 }, { 345, 74, 200, 50 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        feedback.showMessageNear ("Frq: 30 Hz", c.anchor);
        const auto placed = feedback.area->getBounds();
        EXPECT_EQ (placed, c.expected);
        EXPECT_TRUE (feedback.stage.contains (placed));
        // In the home row the anchor fills the whole stage, so an overlap can't be avoided.
        if (! c.home)
            EXPECT_FALSE (placed.intersects (c.anchor));
    }

    // Drawn where it was placed; the rest of the scene stays clear.
    feedback.showMessageNear ("Frq: 30 Hz", { 400, 347, 100, 100 });
    tick (1);
    const auto image = uitest::snapshot (feedback);
    // This point is 3 pixels inside the box's corner at (350, 293); the next one is far above the
    // box.
    EXPECT_EQ (uitest::argb (image, 353, 296), 0xff666666u);
    EXPECT_EQ (image.getPixelAt (530, 20).getAlpha(), 0);
}

TEST_F (FeedbackFixture, OtherMessagesSitAtTheTopOfTheHomeAreaAndWidenForLongTexts)
{
    feedback.stage = { 0, 56, 1040, 484 };
    feedback.home = { 10, 66, 870, 246 };
    feedback.showMessage ("UNDO");
    EXPECT_EQ (feedback.area->getBounds(), juce::Rectangle<int> (345, 74, 200, 50));

    feedback.showMessage ("Saved my long song.tamberlo.wav");
    const auto wide = feedback.area->getBounds();
    EXPECT_GT (wide.getWidth(), 300);
    EXPECT_TRUE (feedback.stage.contains (wide));
    EXPECT_EQ (wide.getY(), 74);
    // A wider box keeps the centre of the home area, 445, and grows to both sides.
    EXPECT_NEAR (wide.getCentreX(), 445, 1);

    // Without a stage, the whole component is the stage.
    feedback.stage = {};
    feedback.home = {};
    feedback.showMessage ("UNDO");
    EXPECT_EQ (feedback.area->getBounds(), juce::Rectangle<int> (420, 8, 200, 50));
}

TEST_F (FeedbackFixture, TextIsDrawnCentredInTheArea)
{
    feedback.showMessageNear ("CHAIN ON", { 20, 124, 200, 100 });
    tick (1);
    ASSERT_EQ (feedback.area->getBounds(), juce::Rectangle<int> (20, 70, 200, 50));
    const auto image = uitest::snapshot (feedback);
    const auto ink = uitest::inkBounds (image, { 20, 70, 200, 50 }, [] (juce::Colour c) { return c.getRed() > 0xc0; });
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_NEAR (ink.getCentreX(), 120, 3);
    EXPECT_NEAR (ink.getCentreY(), 95, 4);
    EXPECT_GE (ink.getHeight(), 14);   // a 26 px font
}

TEST_F (FeedbackFixture, LetsEveryClickThrough)
{
    juce::Component scene;
    scene.setBounds (0, 0, 1040, 540);
    scene.setVisible (true);
    scene.addAndMakeVisible (feedback);
    feedback.showMessageNear ("Vol: 60%", { 20, 74, 50, 30 });
    tick (1);
    // The message covers this point: its box is pushed to x 0 and starts at y = 74 - 54 = 20. The
    // scene must still be what is found there.
    EXPECT_EQ (scene.getComponentAt (30, 30), &scene);
}

TEST (UserFeedbackComponent, RealTimerShowsThenFadesOut)
{
    UserFeedbackComponent feedback;
    feedback.setSize (400, 200);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    feedback.showMessage ("REALTIME MODE");
    // 300 ms lies well inside the hold of 30 x 25 = 750 ms, so the message is still at full alpha.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_FLOAT_EQ (feedback.area->getAlpha(), 1.0f);

    // The limit of 5 seconds ends the loop if the fade never finishes; the alpha check below then
    // fails.
    while (feedback.area->getAlpha() > 0.0f && juce::Time::getMillisecondCounterHiRes() - start < 5000.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_FLOAT_EQ (feedback.area->getAlpha(), 0.0f);
    EXPECT_GE (elapsed, 1000.0);   // 50 ticks of 25 ms, allowing for early timer ticks
}
