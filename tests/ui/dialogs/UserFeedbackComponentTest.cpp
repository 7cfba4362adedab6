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
    feedback.showMessage ("Gain: 2dB", 1);
    struct Step { int ticks; float alpha; };
    const Step steps[] = { { 1, 1.0f }, { 28, 1.0f }, { 1, 1.0f }, { 1, 0.95f }, { 9, 0.5f }, { 9, 0.05f }, { 1, 0.0f }, { 10, 0.0f } };
    int total = 0;
    for (const auto& s : steps)
    {
        tick (s.ticks);
        total += s.ticks;
        EXPECT_NEAR (feedback.area->getAlpha(), s.alpha, 0.006f) << "after " << total << " ticks";
    }
}

TEST_F (FeedbackFixture, ANewMessageReplacesTheTextAndRestartsTheHold)
{
    feedback.showMessage ("first", 0);
    tick (8);   // 0.2 s
    feedback.showMessage ("second", 3);
    EXPECT_EQ (feedback.area->text, "second");
    EXPECT_EQ (feedback.corner, 3);
    tick (30);
    EXPECT_NEAR (feedback.area->getAlpha(), 1.0f, 0.006f);
    tick (1);
    EXPECT_NEAR (feedback.area->getAlpha(), 0.95f, 0.006f);
}

TEST_F (FeedbackFixture, PlacesTheAreaInItsCorner)
{
    const juce::Point<int> expected[] = { { 20, 20 }, { 820, 20 }, { 20, 470 }, { 820, 470 } };
    for (int corner = 0; corner < 4; ++corner)
    {
        feedback.showMessage ("Frq: 30hz", corner);
        tick (1);
        const auto image = uitest::snapshot (feedback);   // paint places the area
        EXPECT_EQ (feedback.area->getBounds(), juce::Rectangle<int> (expected[corner].x, expected[corner].y, 200, 50)) << corner;
        EXPECT_EQ (uitest::argb (image, expected[corner].x + 3, expected[corner].y + 3), 0xff666666u) << corner;
        EXPECT_EQ (image.getPixelAt (530, 270).getAlpha(), 0);
    }
}

TEST_F (FeedbackFixture, TextIsDrawnCentredInTheArea)
{
    feedback.showMessage ("CHAIN ON", 0);
    tick (1);
    const auto image = uitest::snapshot (feedback);
    const auto ink = uitest::inkBounds (image, { 20, 20, 200, 50 }, [] (juce::Colour c) { return c.getRed() > 0xc0; });
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_NEAR (ink.getCentreX(), 120, 3);
    EXPECT_NEAR (ink.getCentreY(), 45, 4);
    EXPECT_GE (ink.getHeight(), 14);   // a 26 px font
}

TEST_F (FeedbackFixture, LetsEveryClickThrough)
{
    juce::Component scene;
    scene.setBounds (0, 0, 1040, 540);
    scene.setVisible (true);
    scene.addAndMakeVisible (feedback);
    feedback.showMessage ("Vol: 60%", 0);
    tick (1);
    EXPECT_EQ (scene.getComponentAt (30, 30), &scene);
}

TEST (UserFeedbackComponent, RealTimerShowsThenFadesOut)
{
    UserFeedbackComponent feedback;
    feedback.setSize (400, 200);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    feedback.showMessage ("REALTIME MODE", 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_FLOAT_EQ (feedback.area->getAlpha(), 1.0f);

    while (feedback.area->getAlpha() > 0.0f && juce::Time::getMillisecondCounterHiRes() - start < 5000.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_FLOAT_EQ (feedback.area->getAlpha(), 0.0f);
    EXPECT_GE (elapsed, 1000.0);   // 50 ticks of 25 ms, allowing for early timer ticks
}
