#include "ui/UiTestSupport.h"
#include "ui/dialogs/ProcessingScene.h"

#include <gtest/gtest.h>

namespace
{
// Length of the blue run starting at x 300 in row y.
int blueRun (const juce::Image& image, int y)
{
    int x = 300;
    while (x < image.getWidth() && image.getPixelAt (x, y).getARGB() == 0xff0066ffu)
        ++x;
    return x - 300;
}
}

TEST (ProcessingScene, BarsFollowTheProgressAndStopAt200Pixels)
{
    struct Case { float stage; int index, stages; float published; int stageBar, overallBar; };
    const Case cases[] = {
        { 0.0f, 0, 13, 0.0f, 0, 0 },
        { 0.5f, 6, 13, 0.0f, 100, 92 },
        { 1.7f, 12, 13, 0.5f, 200, 192 },
        { 1.0f, 13, 13, 0.9f, 200, 200 },
        { 0.25f, 3, 0, 0.5f, 50, 0 },     // no stages: no division by zero
    };

    ProcessingScene scene;
    scene.setSize (1040, 540);
    scene.processor = std::make_shared<IProcessor>();
    auto& p = *scene.processor;

    for (const auto& c : cases)
    {
        p.stageProgress = c.stage;
        p.stageIndex = c.index;
        p.numStages = c.stages;
        p.publishedStageProgress = c.published;
        const auto image = uitest::snapshot (scene);
        EXPECT_EQ (blueRun (image, 194), c.stageBar) << c.stage;
        EXPECT_EQ (blueRun (image, 207), c.overallBar) << c.index << "/" << c.stages << " + " << c.published;
        if (c.stageBar < 200)
        {
            EXPECT_EQ (uitest::argb (image, 300 + c.stageBar, 194), 0xff000000u);
        }
        EXPECT_TRUE (uitest::closeTo (image.getPixelAt (500, 194), 0xdd272b2e)) << "never past 200 px";
        EXPECT_TRUE (uitest::closeTo (image.getPixelAt (500, 207), 0xdd272b2e));
    }
}

TEST (ProcessingScene, ShowsTheStatusTextAboveTheBars)
{
    ProcessingScene scene;
    scene.setSize (1040, 540);
    scene.processor = std::make_shared<IProcessor>();
    const auto white = [] (juce::Colour c) { return c.getRed() > 0xa0 && c.getBlue() > 0xa0; };

    auto image = uitest::snapshot (scene);
    EXPECT_TRUE (uitest::inkBounds (image, scene.getLocalBounds(), white).isEmpty());

    scene.processor->setStatusText ("Limiting");
    image = uitest::snapshot (scene);
    const auto ink = uitest::inkBounds (image, scene.getLocalBounds(), white);
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (300, 170, 200, 15).contains (ink)) << ink.toString();
    EXPECT_LE (ink.getX(), 302);   // top-left justified
}

TEST (ProcessingScene, WithoutProcessorPaintsOnlyTheVeil)
{
    ProcessingScene scene;
    scene.setSize (1040, 540);
    const auto image = uitest::snapshot (scene);
    EXPECT_TRUE (uitest::closeTo (image.getPixelAt (300, 194), 0xdd272b2e));
    EXPECT_TRUE (uitest::closeTo (image.getPixelAt (0, 0), 0xdd272b2e));
}
