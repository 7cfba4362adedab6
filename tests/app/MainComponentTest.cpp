/*
 * Builds the real MainComponent and checks its wiring, fixed size and teardown. Each test creates
 * the content, pumps messages so that deferred work can run, compares the state, then destroys the
 * content and uses weak pointers to see whether the processor and engine went with it. The control
 * table is global and the preset file lies on disk, so the fixture saves both around each test.
 */
#include "app/MainComponent.h"
#include "base/ControlTable.h"
#include "presets/PresetStore.h"
#include "support/TestAudio.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using uitest::pump;
using uitest::topAlert;

// Adds a default limit of 10 seconds; a wait that may take longer passes its own.
template <typename Condition>
bool pumpUntil (Condition done, int timeoutMs = 10000)
{
    return uitest::pumpUntil (done, timeoutMs);
}

struct MainComponentFixture : ::testing::Test
{
    // The snapshot must come before the test body, because applying the first preset overwrites
    // the control table.
    MainComponentFixture()
    {
        saved = controlTable.snapshot();
        presetFileExisted = getPresetFile().existsAsFile();
        if (presetFileExisted)
            presetFileText = getPresetFile().loadFileAsString();
    }
    // The locals of the test body are already destroyed here, so no scene is left to write to the
    // table after it is restored.
    ~MainComponentFixture() override
    {
        controlTable.setAll (saved);
        if (presetFileExisted)
            getPresetFile().replaceWithText (presetFileText);
    }

    std::array<float, numControlSlots> saved {};
    bool presetFileExisted = false;
    juce::String presetFileText;
};
}

// Runs without any sound device here, as on a machine without a sound card.
TEST_F (MainComponentFixture, WiresTheSharedObjectsAndSelectsTheFirstPreset)
{
    auto main = std::make_unique<MainComponent>();
    auto* scene = main->getMainScene();
    ASSERT_NE (scene, nullptr);
    auto processor = main->getProcessor();
    auto engine = main->getEngine();

    EXPECT_EQ (main->getWidth(), 1040);
    EXPECT_EQ (scene->getBounds(), juce::Rectangle<int> (0, 0, 1040, 540));
    EXPECT_TRUE (scene->isVisible());
    EXPECT_TRUE (scene->getWantsKeyboardFocus());

    EXPECT_EQ (scene->player.processor, processor);
    EXPECT_EQ (scene->saveScene->processor, processor);
    EXPECT_EQ (scene->processingScene->processor, processor);
    EXPECT_EQ (engine->processor, processor);
    EXPECT_EQ (scene->player.engine, engine);
    EXPECT_EQ (engine->player.load(), &scene->player.playback);
    EXPECT_EQ (engine->realTimeDisplay, scene->realTimeDisplay);
    EXPECT_NE (scene->optionsScene->deviceSelector, nullptr);

    ASSERT_GT (processor->presetCount, 0) << "the preset file is created with the factory presets";
    EXPECT_EQ (scene->presetBox.getNumItems(), processor->presetCount);
    // Item ids start at 1, as a ComboBox uses 0 for no selection; id 1 is therefore presets[0].
    EXPECT_EQ (scene->presetBox.getSelectedId(), 1);

    // The first preset is applied once the message loop runs.
    pump (120);
    auto expected = processor->presets[0].controls;
    // The table takes the knobs' values, and QUALITY moves in quarters.
    expected[qualitySlot] = std::round (expected[qualitySlot] * 4.0f) / 4.0f;
    // A stored QUALITY of 0.6 is expected as round (2.4) / 4 = 0.5. The tolerance leaves room for
    // small rounding on the way through the knobs.
    for (int slot = 0; slot < numControlSlots; ++slot)
        EXPECT_NEAR (controlTable.get (slot), expected[(size_t) slot], 1e-3) << controlSpec (slot).name;
    EXPECT_EQ (scene->masterMeter.visualContext, engine->getVisualContext()) << "the meter follows the engine's record";

    // The content keeps its size whatever the window asks.
    main->setSize (800, 600);
    EXPECT_EQ (main->getWidth(), 1040);
    EXPECT_EQ (main->getHeight(), 540);
    EXPECT_EQ (scene->getBounds(), juce::Rectangle<int> (0, 0, 1040, 540));

    // Nothing keeps the shared objects alive once the content is gone.
    std::weak_ptr<AudioEngine> weakEngine = engine;
    std::weak_ptr<IProcessor> weakProcessor = processor;
    // The test's own references go first. If they were still held, expired() would be false after
    // main.reset() even with no other owner left.
    engine.reset();
    processor.reset();
    main.reset();
    EXPECT_TRUE (weakEngine.expired());
    EXPECT_TRUE (weakProcessor.expired());
}

TEST_F (MainComponentFixture, OpensTheFileGivenAtStartAndStopsItsWorkers)
{
    testaudio::TempFolder folder;
    const auto file = folder.file ("start.wav");
    // 441000 samples at 44100 Hz are 10 seconds. The run over them must still be going when main
    // is reset below, or no live worker would be stopped.
    ASSERT_TRUE (testaudio::writeAudio (file, testaudio::sine (2, 441000, 44100.0, 220.0, 0.5f), 44100.0, 16));

    auto main = std::make_unique<MainComponent>();
    pump (50);
    main->openFileAtStart (file);
    EXPECT_EQ (main->getFileToOpen(), file);
    auto* scene = main->getMainScene();
    // Loading goes on while messages are pumped; the process button becoming enabled is taken as
    // the sign that the track is ready.
    ASSERT_TRUE (pumpUntil ([scene] { return scene->processButton.isEnabled(); }));
    EXPECT_EQ (main->getProcessor()->fileName, "start.wav");

    // Closing while a track is processing: the run is stopped and its thread joined before the
    // content is gone, so nothing holds the processor or the engine afterwards.
    controlTable.set (qualitySlot, 1.0f);
    scene->processClicked();
    // The click first brings up an alert, and the test has to answer it with OK before it can wait
    // for the scene to become busy.
    ASSERT_TRUE (pumpUntil ([] { return topAlert() != nullptr; }));
    topAlert()->triggerButtonClick ("OK");
    ASSERT_TRUE (pumpUntil ([scene] { return scene->isBusy(); }));
    // Busy alone could mean that the run has only been requested; a stage of 1 or more shows that
    // it has got past its start.
    ASSERT_TRUE (pumpUntil ([&main] { return main->getProcessor()->getStageIndex() >= 1; }, 20000)) << "the run is under way";

    // Only weak pointers are kept here, so main.reset() alone has to release the last owners,
    // including any held by the worker.
    std::weak_ptr<IProcessor> processor = main->getProcessor();
    std::weak_ptr<AudioEngine> engine = main->getEngine();
    main.reset();
    EXPECT_TRUE (engine.expired()) << "nobody holds the engine after the window's content is gone";
    EXPECT_TRUE (processor.expired()) << "the run was stopped and joined with the scene";
}
