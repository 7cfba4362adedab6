/*
 * Drives an OptionsScene by calling its mouse and button handlers directly, then checks the
 * control table, the feedback text and the processor. A knob turn writes the knob's slot and then
 * reaches updateParameters, where CountingProcessor reads the table back, so the order of the two
 * is tested as well as the value. The control table outlives a single test, so the fixture copies
 * it on entry and restores it on exit. Number formatting and the search for the README need no
 * screen and run without the fixture.
 */
#include "engine/AudioEngine.h"
#include "base/ControlTable.h"
#include "support/TestAudio.h"
#include "ui/UiTestSupport.h"
#include "ui/dialogs/UserFeedbackComponent.h"
#include "ui/scenes/OptionsScene.h"
#include "base/ValueFormat.h"

#include <gtest/gtest.h>

namespace
{
// Records what the table held at the moment of the call, not afterwards: a scene that called the
// processor before writing the slot would leave the old value here.
struct CountingProcessor : IProcessor
{
    void updateParameters() override
    {
        ++updates;
        seenAtUpdate = { controlTable.get (lowCutStereoSlot), controlTable.get (loudnessReleaseSlot) };
    }
    int updates = 0;
    // -1 lies outside the 0 to 1 range of the knobs, so a pair that was never filled in can't pass
    // for a real reading.
    std::pair<float, float> seenAtUpdate { -1.0f, -1.0f };
};

// The scene gets plain pointers to feedback and meter. Members are destroyed in reverse order, so
// scene must stay declared after both or it would outlive what it points to.
struct OptionsSceneFixture : ::testing::Test
{
    OptionsSceneFixture()
    {
        saved = controlTable.snapshot();
        scene.feedback = &feedback;
        // Same origin and size as the scene, so areas converted into the feedback component's
        // coordinates match what the screen shows.
        feedback.setBounds (0, 0, 1040, 540);
        scene.masterMeter = &meter;
        scene.processor = processor;
        scene.setBounds (0, 0, 1040, 540);
        scene.setVisible (true);
    }
    ~OptionsSceneFixture() override { controlTable.setAll (saved); }

    // Drags the knob from its centre by dx pixels to the right.
    void turn (TbKnob& knob, float dx)
    {
        knob.mouseDown (uitest::mouseAt (knob, 25.0f, 25.0f));
        // The last two arguments repeat the press point, so the drag distance is dx alone, with no
        // vertical part. At the 0.005 per pixel the cases below imply, dx = -50 lowers a knob by
        // 0.25.
        knob.mouseDrag (uitest::mouseAt (knob, 25.0f + dx, 25.0f, 25.0f, 25.0f));
    }

    std::array<float, numControlSlots> saved {};
    UserFeedbackComponent feedback;
    Components::VxComponent meter;
    std::shared_ptr<CountingProcessor> processor = std::make_shared<CountingProcessor>();
    OptionsScene scene;
};
}

TEST (ValueFormat, RoundsHalfAwayFromZeroAndDropsTrailingZeros)
{
    struct Case { float x; int decimals; const char* text; };
    // 2.5 and 1.25 are exact in binary, so they are true ties: they must give 3 and 1.3, where
    // rounding to even would give 2 and 1.2. -0.2 without decimals must lose its sign too and read
    // "0", not "-0".
    const Case cases[] = {
        { 0.0f, 0, "0" },      { 12.0f, 1, "12" },    { -0.4f, 1, "-0.4" },  { 2.5f, 0, "3" },
        { -2.5f, 0, "-3" },    { 149.8f, 0, "150" },  { -0.2f, 0, "0" },     { 1.25f, 1, "1.3" },
        { 0.123456f, 2, "0.12" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatValue (c.x, c.decimals), c.text) << c.x << " to " << c.decimals;
}

TEST_F (OptionsSceneFixture, PlacesKnobsTextsAndCloseButton)
{
    using R = juce::Rectangle<int>;
    EXPECT_EQ (scene.monoBassKnob.getBounds(), R (80, 210, 50, 50));
    EXPECT_EQ (scene.releaseKnob.getBounds(), R (80, 90, 50, 50));
    // A label is 100 wide around a 50 wide knob, so it starts 25 before it: 80 - 25 = 55 and 210 -
    // 25 = 185.
    EXPECT_EQ (scene.monoBassLabel.getBounds(), R (55, 185, 100, 100)) << "labels surround their knobs";
    EXPECT_EQ (scene.releaseLabel.getBounds(), R (55, 65, 100, 100));
    EXPECT_EQ (scene.monoBassText.getBounds(), R (170, 210, 220, 70));
    EXPECT_EQ (scene.releaseText.getBounds(), R (170, 90, 220, 70));
    // Placed from the right edge: 1040 - 32 - 20 = 988.
    EXPECT_EQ (scene.closeButton.getBounds(), R (988, 20, 32, 32));
    EXPECT_EQ (scene.logoBox.getBounds(), R (15, 15, 80, 80));
    EXPECT_EQ (scene.documentationLink.getPosition(), juce::Point<int> (630, 360));
    EXPECT_EQ (scene.documentationLink.getHeight(), 24);
    EXPECT_EQ (scene.documentationLink.getButtonText(), "Tamberlo II documentation");
    EXPECT_EQ (scene.deviceSelector, nullptr) << "no selector before a device manager is given";

    EXPECT_EQ (scene.monoBassLabel.heading, "MONO BASS FREQ");
    EXPECT_EQ (scene.monoBassLabel.tickLabels, (std::vector<std::string> { "0 Hz", "50", "100", "150", "200" }));
    EXPECT_EQ (scene.releaseLabel.heading, "LOUDNESS RELEASE");
    EXPECT_EQ (scene.releaseLabel.tickLabels, (std::vector<std::string> { "1 ms", "10 ms", "20 ms", "30 ms", "40 ms" }));
    EXPECT_EQ (scene.monoBassKnob.knobId, (int) lowCutStereoSlot);
    EXPECT_EQ (scene.releaseKnob.knobId, (int) loudnessReleaseSlot);
    // The starting positions matter to the knob turns tested below, which move on from 0.75 and
    // 0.5.
    EXPECT_FLOAT_EQ (scene.monoBassKnob.normalisedValue, 0.75f);
    EXPECT_FLOAT_EQ (scene.releaseKnob.normalisedValue, 0.5f);

    // The opaque background and the logo's white top face.
    const auto image = uitest::snapshot (scene);
    EXPECT_EQ (uitest::argb (image, 600, 500), 0xff272b2eu);
    EXPECT_EQ (uitest::argb (image, 15 + 30, 15 + 20), 0xffffffffu);
}

TEST_F (OptionsSceneFixture, KnobTurnsWriteTheirSlotShowTheValueAndUpdateTheProcessor)
{
    struct Case { TbKnob* knob; float dx; int slot; float value; const char* message; };
    // The cases run in order on the same two knobs and build on each other. The bass knob goes
    // from 0.75 to 0.5, and then 200 pixels would take it to 1.5, which must stop at 1.0. The
    // release knob goes from 0.5 to 0.25 and stays there for the drag of 0.
    const Case cases[] = {
        { &scene.monoBassKnob, -50.0f, lowCutStereoSlot, 0.5f, "Frq: 100 Hz" },
        { &scene.releaseKnob, -50.0f, loudnessReleaseSlot, 0.25f, "Release: 10 ms" },
        { &scene.releaseKnob, 0.0f, loudnessReleaseSlot, 0.25f, "Release: 10 ms" },  // unchanged value: written again
        { &scene.monoBassKnob, 200.0f, lowCutStereoSlot, 1.0f, "Frq: 200 Hz" },
    };
    int expectedUpdates = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        // Spoils the slot but not the knob's own position, so the expected value can be there
        // afterwards only if this turn wrote it. Without this, the drag of 0 would pass even if
        // nothing were written.
        controlTable.set (c.slot, -1.0f);
        turn (*c.knob, c.dx);
        ++expectedUpdates;
        EXPECT_FLOAT_EQ (controlTable.get (c.slot), c.value);
        EXPECT_EQ (feedback.area->text, c.message);
        // Beside the knob turned, never over it or the close button.
        const auto bubble = feedback.area->getBounds();
        EXPECT_TRUE (feedback.getLocalBounds().contains (bubble));
        EXPECT_FALSE (bubble.intersects (feedback.getLocalArea (c.knob, c.knob->getLocalBounds())));
        EXPECT_FALSE (bubble.intersects (feedback.getLocalArea (&scene.closeButton, scene.closeButton.getLocalBounds())));
        // An exact count: one turn, press and drag together, must update the processor once, even
        // when the value stays the same.
        EXPECT_EQ (processor->updates, expectedUpdates);
        const float seen = c.slot == lowCutStereoSlot ? processor->seenAtUpdate.first : processor->seenAtUpdate.second;
        EXPECT_FLOAT_EQ (seen, c.value) << "the processor is called after the slot is written";
    }
}

TEST_F (OptionsSceneFixture, CloseButtonAndBackgroundClickHide)
{
    // Cleared first so that the 1 expected below comes from closing and not from the set-up.
    meter.dirty = 0;
    scene.closeButtonPressed (&scene.closeButton);
    EXPECT_FALSE (scene.isVisible());
    EXPECT_EQ (meter.dirty.load(), 1) << "the meter under the screen redraws";

    scene.setVisible (true);
    scene.mouseDown (uitest::mouseAt (scene, 500.0f, 500.0f));
    EXPECT_FALSE (scene.isVisible());

    // A disabled screen ignores both.
    scene.setVisible (true);
    // The handlers are called directly, so JUCE's own blocking of input to disabled components is
    // not involved; the scene has to check its state itself.
    scene.setEnabled (false);
    scene.closeButtonPressed (&scene.closeButton);
    scene.mouseDown (uitest::mouseAt (scene, 500.0f, 500.0f));
    EXPECT_TRUE (scene.isVisible());
}

TEST_F (OptionsSceneFixture, AddsTheDeviceSelectorOnTheRightHalf)
{
    scene.addAudioSelector (std::shared_ptr<AudioEngine>());
    EXPECT_EQ (scene.deviceSelector, nullptr) << "no engine, no selector";

    // No device is opened: there is no sound card here.
    auto engine = std::make_shared<AudioEngine> (processor);
    scene.addAudioSelector (engine);
    EXPECT_EQ (scene.engine, engine);
    ASSERT_NE (scene.deviceSelector, nullptr);
    EXPECT_EQ (scene.deviceSelector->getParentComponent(), &scene);
    EXPECT_TRUE (scene.deviceSelector->isVisible());
    // The selector starts at half the width, 1040 / 2 = 520, and leaves 40 free: 520 - 40 = 480.
    // At a width of 800 the same rule gives 400 and 360.
    EXPECT_EQ (scene.deviceSelector->getPosition(), juce::Point<int> (520, 95));
    EXPECT_EQ (scene.deviceSelector->getWidth(), 480);
    EXPECT_EQ (scene.deviceSelector->findColour (juce::Label::textColourId), juce::Colours::white);

    // Resizing after the selector was added shows that the layout places it again, not just once
    // on creation.
    scene.setSize (800, 400);
    EXPECT_EQ (scene.deviceSelector->getBounds().getTopLeft(), juce::Point<int> (400, 95));
    EXPECT_EQ (scene.deviceSelector->getWidth(), 360);
}

TEST (OptionsScene, FindsTheReadmeBesideOrAboveTheExecutable)
{
    testaudio::TempFolder tree;
    const auto executable = tree.file ("build/bin/tamberlo");
    executable.create();
    EXPECT_FALSE (OptionsScene::findDocumentation (executable).exists());

    // Ordered from the weakest place to the strongest. Earlier files stay in the tree, so each
    // pass shows that the new README beats those already found; another order would break the
    // expectation.
    const juce::File places[] = { tree.file ("README.md"), tree.file ("build/share/doc/tamberlo/README.md"),
                                  tree.file ("build/bin/README.md") };
    for (const auto& readme : places)
    {
        readme.create();
        EXPECT_EQ (OptionsScene::findDocumentation (executable), readme) << "the nearest one wins";
    }

    // The README at the top of the tree still exists, but it is four folders above this
    // executable's folder, while the one accepted above was two folders up. The search must stop
    // before it gets that far.
    const juce::File tooFar = tree.file ("a/b/c/d/tamberlo");
    tooFar.create();
    EXPECT_FALSE (OptionsScene::findDocumentation (tooFar).exists()) << "an unrelated README far above is not taken";
}
