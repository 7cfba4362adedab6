/*
 * Paints the processing scene to images and reads back its two progress bars, its status line and
 * its veil, then works its Cancel button. What is shown comes from the processor the scene points
 * to: the tests change the processor's progress or status text and take a new snapshot. The
 * cancelling state belongs to the scene itself and lasts until the scene is hidden and shown
 * again.
 */
#include "ui/UiTestSupport.h"
#include "ui/dialogs/ProcessingScene.h"

#include <gtest/gtest.h>

namespace
{
// Length of the blue run starting at x 300 in row y.
int blueRun (const juce::Image& image, int y)
{
    // 300 is the left edge of both bars. The colour must match exactly, so an empty bar gives 0.
    int x = 300;
    while (x < image.getWidth() && image.getPixelAt (x, y).getARGB() == 0xff0066ffu)
        ++x;
    return x - 300;
}
}

TEST (ProcessingScene, BarsFollowTheProgressAndStopAt200Pixels)
{
    struct Case { float stage; int index, stages; float published; int stageBar, overallBar; };
    // The overall bar is (index + published) / stages of 200 pixels: 6 of 13 gives 92, and 12.5 of
    // 13 gives 192. The stage progress of 0.5 in the second row doesn't enter into it, or that bar
    // would be 100. 1.7 and 13.9 of 13 are both cut off at 200.
    const Case cases[] = {
        { 0.0f, 0, 13, 0.0f, 0, 0 },
        { 0.5f, 6, 13, 0.0f, 100, 92 },
        { 1.7f, 12, 13, 0.5f, 200, 192 },
        { 1.0f, 13, 13, 0.9f, 200, 200 },
        { 0.25f, 3, 0, 0.5f, 50, 0 },     // no stages: no division by zero
    };

    ProcessingScene scene;
    scene.setSize (1040, 540);
    // Progress set as a run would set it.
    struct Publishing : IProcessor
    {
        using IProcessor::numStages;
        using IProcessor::publishedStageProgress;
        using IProcessor::stageIndex;
        using IProcessor::stageProgress;
    };
    // Held by its own type, whose using-declarations open up the progress members, while the scene
    // sees the same object through its base.
    auto publishing = std::make_shared<Publishing>();
    scene.processor = publishing;
    auto& p = *publishing;

    for (const auto& c : cases)
    {
        p.stageProgress = c.stage;
        p.stageIndex = c.index;
        p.numStages = c.stages;
        p.publishedStageProgress = c.published;
        const auto image = uitest::snapshot (scene);
        EXPECT_EQ (blueRun (image, 194), c.stageBar) << c.stage;
        EXPECT_EQ (blueRun (image, 207), c.overallBar) << c.index << "/" << c.stages << " + " << c.published;
        // Just past a partly filled bar lies its black background. A full bar has none left, as
        // 300 + 200 is already outside it.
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
    // Asks for red as well as blue, which leaves out the blue of the bars.
    const auto white = [] (juce::Colour c) { return c.getRed() > 0xa0 && c.getBlue() > 0xa0; };

    // Everything above the CANCEL button, whose caption is white too.
    const juce::Rectangle<int> aboveCancel (0, 0, 1040, scene.cancelButton.getY());
    auto image = uitest::snapshot (scene);
    EXPECT_TRUE (uitest::inkBounds (image, aboveCancel, white).isEmpty());

    scene.processor->setStatusText ("Limiting");
    image = uitest::snapshot (scene);
    const auto ink = uitest::inkBounds (image, aboveCancel, white);
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (300, 170, 200, 15).contains (ink)) << ink.toString();
    EXPECT_LE (ink.getX(), 302);   // top-left justified
}

TEST (ProcessingScene, WithoutProcessorPaintsOnlyTheVeil)
{
    ProcessingScene scene;
    scene.setSize (1040, 540);
    const auto image = uitest::snapshot (scene);
    // The bars would start at this point; without a processor not even their black background is
    // painted.
    EXPECT_TRUE (uitest::closeTo (image.getPixelAt (300, 194), 0xdd272b2e));
    EXPECT_TRUE (uitest::closeTo (image.getPixelAt (0, 0), 0xdd272b2e));
}

TEST (ProcessingScene, CancelAsksOnceAndSaysSoUntilShownAgain)
{
    ProcessingScene scene;
    scene.setSize (1040, 540);
    scene.processor = std::make_shared<IProcessor>();
    scene.processor->setStatusText ("Signal processing");
    int asked = 0;
    // Like a real run's handler, this calls showCancelling(), which disables the button; that is
    // why the second press below isn't counted.
    scene.onCancel = [&] { ++asked; scene.showCancelling(); };
    scene.setVisible (true);

    EXPECT_EQ (scene.cancelButton.getBounds(), juce::Rectangle<int> (300, 222, 80, 25));
    EXPECT_EQ (scene.cancelButton.caption, "CANCEL");
    scene.cancelButton.mouseDown (uitest::mouseAt (scene.cancelButton, 5, 5));
    scene.cancelButton.mouseDown (uitest::mouseAt (scene.cancelButton, 5, 5));
    EXPECT_EQ (asked, 1) << "a second click while cancelling asks nothing more";
    EXPECT_FALSE (scene.cancelButton.isEnabled());

    // The status line now reads "Cancelling": its ink differs from the stage text's.
    const auto cancelling = uitest::snapshot (scene).getClippedImage ({ 300, 170, 200, 15 });
    // Hidden first because JUCE ignores setVisible (true) on a component that is already visible,
    // and the reset depends on the change.
    scene.setVisible (false);
    scene.setVisible (true);
    EXPECT_TRUE (scene.cancelButton.isEnabled()) << "a new run can be cancelled";
    const auto running = uitest::snapshot (scene).getClippedImage ({ 300, 170, 200, 15 });
    // The processor's status text was never changed, so these pixels differ because the scene put
    // its own text in place of it.
    int differing = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 200; ++x)
            differing += cancelling.getPixelAt (x, y) != running.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 20);
}
