/*
 * Drives the main scene through its handlers, mouse and key events and the message loop, and
 * checks what reaches the control table, the processor, the player and the screen. A fixture
 * builds the scene on a processor with four known presets; one variant counts calls, the other
 * runs the real chain. Results of worker threads and the scene's timer appear once messages are
 * pumped, so tests wait for a time or a condition before checking. The control table and preset
 * file outlive a test, so the fixture saves them first and restores them after the scene has gone.
 */
#include "base/ControlTable.h"
#include "engine/AudioEngine.h"
#include "presets/PresetStore.h"
#include "processor/ProcessorTypeI.h"
#include "support/TestAudio.h"
#include "ui/UiTestSupport.h"
#include "ui/scenes/MainScene.h"
#include "ui/scenes/ProgramSettings.h"

#include <gtest/gtest.h>

namespace
{
using uitest::pump;
using uitest::pumpUntil;
using uitest::topAlert;
using R = juce::Rectangle<int>;
using View = Components::Modules::WaveFormView;

// Waits for a message box, checks its title and presses one of its buttons.
::testing::AssertionResult answerAlert (const juce::String& title, const juce::String& button)
{
    // The pointer is captured by reference and set by the polling condition itself, so it holds
    // the box that ended the wait. It stays null when the wait runs out, which gives a failure
    // with the expected title instead of a crash.
    juce::AlertWindow* alert = nullptr;
    pumpUntil ([&] { return (alert = topAlert()) != nullptr; }, 2000);
    if (alert == nullptr)
        return ::testing::AssertionFailure() << "no message box titled " << title;
    if (alert->getName() != title)
        return ::testing::AssertionFailure() << "box titled \"" << alert->getName() << "\", expected \"" << title << "\"";
    // The click asks the box to close; JUCE ends the modal state and calls its callback through
    // the message loop. The wait and the short pump after it let the callback's work happen before
    // the caller checks its effects.
    alert->triggerButtonClick (button);
    pumpUntil ([] { return topAlert() == nullptr; }, 2000);
    pump (20);
    return ::testing::AssertionSuccess();
}

// Dismisses boxes from the top down with result 0, so no button has to be known. The pump between
// two rounds matters: a box leaves through the message loop, and a dismissal may itself bring up
// another one, which the next round then finds.
void closeAllAlerts()
{
    while (auto* alert = topAlert())
    {
        alert->exitModalState (0);
        pump (20);
    }
}

// Does no audio work and counts instead: updateParameters() is how a change reaches a running
// chain, prepareToPlay() the full set-up at a rate. Tests compare the two counts to tell which way
// a control took.
struct CountingProcessor : IProcessor
{
    void updateParameters() override { ++updates; }
    void prepareToPlay (double rate) override
    {
        ++prepares;
        lastRate = rate;
    }
    int updates = 0;
    int prepares = 0;
    double lastRate = 0.0;
};

// Spaces the knob values 0.05 apart from base, so a value that lands in a wrong slot usually
// shows. With base 0.3, low cut gets 0.3, body gain 0.4, loudness 0.55 and the loudness release
// 0.7. Quality is 0.5 whatever the base, the ceiling is in dB, and the flag is stored as 0 or 1.
Preset makePreset (const char* name, bool isProtected, float base, float ceiling, bool truePeak)
{
    Preset p;
    p.name = name;
    p.version = "2.1.0";
    p.isProtected = isProtected;
    p.controls[lowCutSlot] = base;
    p.controls[lowGainSlot] = base + 0.05f;
    p.controls[bodyGainSlot] = base + 0.1f;
    p.controls[claritySlot] = base + 0.15f;
    p.controls[brightnessSlot] = base + 0.2f;
    p.controls[loudnessSlot] = base + 0.25f;
    p.controls[compressionSlot] = base + 0.3f;
    p.controls[qualitySlot] = 0.5f;
    p.controls[lowCutStereoSlot] = base + 0.35f;
    p.controls[loudnessReleaseSlot] = base + 0.4f;
    p.controls[ceilingSlot] = ceiling;
    p.controls[truePeakSlot] = truePeak;
    return p;
}

// Common base for both processors. The members with initialisers are made before the constructor
// body runs, so the processor exists there, while the scene is built in the body, after the
// presets it shall show. A test that takes the scene away must put one back, as the destructor
// asks it whether it is busy.
template <typename Processor>
struct SceneFixtureOf : ::testing::Test
{
    SceneFixtureOf()
    {
        saved = controlTable.snapshot();
        // Whether the file was there is kept apart from its text, so that the destructor can tell
        // an empty file from none and delete one that a test created.
        presetFileExisted = getPresetFile().existsAsFile();
        if (presetFileExisted)
            presetFileText = getPresetFile().loadFileAsString();
        getPresetFolder().createDirectory();

        // A preset's id in the box is its place in this list plus one. The nameless second entry
        // leaves a gap: First is 1, Mine is 3 and Loud is 4. First is the protected one, and First
        // and Mine share a ceiling of -1 dB but differ in true peak.
        processor->presets = { makePreset ("First", true, 0.1f, -1.0f, true), makePreset ("", false, 0.2f, -3.0f, false),
                               makePreset ("Mine", false, 0.3f, -1.0f, false), makePreset ("Loud", false, 0.4f, -2.5f, true) };
        processor->presetCount = 4;
        scene = std::make_unique<MainScene> (processor, false);
        scene->setBounds (0, 0, 1040, 540);
        pump (30);
    }

    ~SceneFixtureOf() override
    {
        closeAllAlerts();
        // Worker threads own their copy of the processor; wait so no test leaks into the next.
        pumpUntil ([this] { return ! scene->isBusy(); }, 20000);
        // The scene is destroyed before the table and the file are put back, so nothing it writes
        // on its way out can land on the restored values.
        scene.reset();
        controlTable.setAll (saved);
        if (presetFileExisted)
            getPresetFile().replaceWithText (presetFileText);
        else
            getPresetFile().deleteFile();
    }

    juce::String message() const { return scene->feedback.area->text; }

    // A loaded and processed track as the timer leaves it, the source playing.
    void fakeProcessedTrack (int sourceLength, int processedLength)
    {
        // Sets by hand what a load and a run would leave: buffers, state and enabled buttons,
        // without a file or a worker thread. The views and the processor share the same buffers,
        // so a test can compare pointers to see which one is played. The lengths may differ, as
        // after a run at another rate.
        auto& s = *scene;
        processor->sourceBuffer = std::make_shared<juce::AudioBuffer<float>> (2, sourceLength);
        processor->processedBuffer = std::make_shared<juce::AudioBuffer<float>> (2, processedLength);
        processor->state = processedState;
        processor->stateSeen = processedState;
        s.sourceView.buffer = processor->sourceBuffer;
        s.processedView.buffer = processor->processedBuffer;
        for (auto* b : { &s.processButton, &s.saveButton, &s.player.playButton, &s.player.sourceButton, &s.player.processedButton })
            b->setEnabled (true);
        s.player.showActiveSource (&s.player.sourceButton);
        s.player.setSource (processor->sourceBuffer, 44100.0);
    }

    // Calls the scene's key handler directly, so neither a window nor keyboard focus is needed.
    // text is the character the key types and stays 0 for keys such as the arrows. The handler
    // must return true even for a key that does nothing, so that none travels on to another
    // component.
    void press (int code, juce::ModifierKeys mods = {}, juce::juce_wchar text = 0)
    {
        EXPECT_TRUE (scene->keyPressed (juce::KeyPress (code, mods, text), scene.get())) << "every key is consumed";
    }

    std::array<float, numControlSlots> saved {};
    bool presetFileExisted = false;
    juce::String presetFileText;
    std::shared_ptr<Processor> processor = std::make_shared<Processor>();
    std::unique_ptr<MainScene> scene;
};

using SceneFixture = SceneFixtureOf<CountingProcessor>;
using RealSceneFixture = SceneFixtureOf<ProcessorTypeI>;
} // namespace

// The whole screen's geometry at the window's size.
TEST_F (SceneFixture, LaysOutEveryChildAtItsBounds)
{
    auto& s = *scene;
    // Positions are relative to the scene, and some repeat: the source view and its instructions
    // share one rectangle, the processed view, its instructions and the realtime display another,
    // since they take turns there. The three screens and the message layer span the whole scene.
    const std::pair<juce::Component*, R> expected[] = {
        { &s.logoBox, R (490, -2, 80, 80) },
        { &s.masterMeter, R (890, 66, 140, 464) },
        { &s.sourceView, R (12, 68, 866, 120) },
        { &s.instructionOverlay, R (12, 68, 866, 120) },
        { &s.processedView, R (12, 190, 866, 120) },
        { &s.processInstructionOverlay, R (12, 190, 866, 120) },
        { s.realTimeDisplay.get(), R (12, 190, 866, 120) },
        { &s.player, R (10, 15, 165, 26) },
        { &s.presetBox, R (175, 15, 224, 26) },
        { &s.savePresetButton, R (404, 15, 35, 26) },
        { &s.erasePresetButton, R (444, 15, 35, 26) },
        { &s.browseNavButton, R (974, 0, 56, 56) },
        { &s.optionsNavButton, R (918, 0, 56, 56) },
        { &s.processButton, R (838, 15, 60, 26) },
        { &s.saveButton, R (773, 15, 60, 26) },
        { &s.realtimeModeLabel, R (699, 0, 54, 56) },
        { &s.modeToggle, R (667, 19, 32, 18) },
        { &s.processModeLabel, R (613, 0, 54, 56) },
        { &s.truePeakButton, R (806, 498, 64, 21) },
        { &s.ceilingSlider, R (521, 495, 280, 27) },
        { &s.ceilingLabel, R (462, 487, 54, 43) },
        { &s.sampleRateLabel, R (20, 487, 84, 43) },
        { &s.sampleRateBox, R (104, 496, 180, 25) },
        { s.tamberloIcon.get(), R (375, 146, 140, 140) },
        { s.processingScene.get(), R (0, 0, 1040, 540) },
        { s.optionsScene.get(), R (0, 0, 1040, 540) },
        { s.saveScene.get(), R (0, 0, 1040, 540) },
        { &s.feedback, R (0, 0, 1040, 540) },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << typeid (*component).name();

    EXPECT_EQ (s.header, R (0, 0, 1040, 56));
    EXPECT_EQ (s.orangeSquare, R (488, 0, 64, 56));
    EXPECT_EQ (s.waveformPanel, R (10, 66, 870, 246));
    EXPECT_EQ (s.knobPanel, R (10, 322, 870, 155));
    EXPECT_EQ (s.bottomPanel, R (10, 487, 870, 43));

    // The columns lie 103 pixels apart, the first gap being 102. A label is 100 pixels square and
    // its knob 50, so the label starts 25 further left and higher to share the knob's centre: knob
    // 0 covers x 64 to 114, its label 39 to 139, both centred on 89.
    const int knobX[] = { 64, 166, 269, 372, 475, 578, 681, 784 };
    for (int i = 0; i < MainScene::numKnobs; ++i)
    {
        EXPECT_EQ (s.getKnobs()[(size_t) i]->getBounds(), R (knobX[i], 372, 50, 50)) << "knob " << i;
        EXPECT_EQ (s.getKnobLabels()[(size_t) i]->getBounds(), R (knobX[i] - 25, 347, 100, 100)) << "label " << i;
    }
    EXPECT_EQ (s.qualityLabel.getRight(), 859);
    EXPECT_LE (s.qualityLabel.getRight(), s.knobPanel.getRight());
}

TEST_F (SceneFixture, StartsWithTheKnobTableAndWithoutAFile)
{
    auto& s = *scene;
    // Listed in slot order, which is also the knobs' order: knobId is the index of the slot a knob
    // writes. The ceiling, true peak and the options screen's values have no main knob and are
    // left out.
    const float values[] = { 0.25f, 0.7f, 0.25f, 0.5f, 0.45f, 0.33f, 0.15f, 0.75f };
    const char* headings[] = { "LOW FREQ CUT", "SUB ENHANCE", "BODY LEVEL", "CLARITY", "BRIGHTNESS", "LOUDNESS", "COMPRESSION", "QUALITY" };
    for (int i = 0; i < MainScene::numKnobs; ++i)
    {
        EXPECT_FLOAT_EQ (s.getKnobs()[(size_t) i]->normalisedValue, values[i]);
        EXPECT_EQ (s.getKnobs()[(size_t) i]->knobId, i);
        EXPECT_EQ (s.getKnobLabels()[(size_t) i]->heading, headings[i]);
    }
    // A step of 0.25 divides the range from 0 to 1 into the five named stops, so the starting
    // value 0.75 stands on High.
    EXPECT_FLOAT_EQ (s.qualityKnob.step, 0.25f);
    EXPECT_EQ (s.qualityLabel.tickLabels, (std::vector<std::string> { "Fast", "Low", "Med", "High", "Best" }));

    EXPECT_FALSE (s.processButton.isEnabled());
    EXPECT_FALSE (s.saveButton.isEnabled());
    EXPECT_TRUE (s.instructionOverlay.isVisible());
    EXPECT_TRUE (s.tamberloIcon->isVisible());
    EXPECT_FALSE (s.processInstructionOverlay.isVisible());
    EXPECT_FALSE (s.realTimeDisplay->isVisible());
    for (juce::Component* screen : { (juce::Component*) s.processingScene.get(), (juce::Component*) s.optionsScene.get(),
                                     (juce::Component*) s.saveScene.get() })
        EXPECT_FALSE (screen->isVisible());
    // Ids and rows differ in this box: the entry in the first row is not id 1. Id 5 is the choice
    // that sets no rate of its own, as the test of PROCESS with its rates shows.
    EXPECT_EQ (s.sampleRateBox.getSelectedId(), 5);
    EXPECT_EQ (s.sampleRateBox.getItemText (0), "Same as source");
    EXPECT_EQ (s.presetBox.getName(), "testBox");

    // The slider's starting value arrives through the message loop.
    EXPECT_FLOAT_EQ (controlTable.get (ceilingSlot), -1.5f);
    EXPECT_EQ (message(), "Ceil: -1.5 dB");

    // The screens lie above the controls, the messages above the screens.
    EXPECT_GT (s.getIndexOfChildComponent (s.optionsScene.get()), s.getIndexOfChildComponent (&s.instructionOverlay));
    // In JUCE a child with a higher index is drawn later and gets the mouse first.
    EXPECT_GT (s.getIndexOfChildComponent (&s.feedback), s.getIndexOfChildComponent (s.optionsScene.get()));
}

TEST_F (SceneFixture, PresetBoxKeepsIdsAcrossNamelessPresets)
{
    // The argument is a place in the processor's list counted from 0, whereas the box counts ids
    // from 1. Skipping a nameless preset must not move the ids after it, because an id is turned
    // back into a list place by taking off 1.
    scene->refreshPresetList (0);
    pump (30);
    auto& box = scene->presetBox;
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getItemText (0), "First");
    EXPECT_EQ (box.getItemId (1), 3);
    EXPECT_EQ (box.getItemText (1), "Mine");
    EXPECT_EQ (box.getItemId (2), 4);
    EXPECT_EQ (box.getSelectedId(), 1);
}

TEST_F (SceneFixture, ApplyingAPresetSetsEveryControlWithoutKnobMessages)
{
    scene->refreshPresetList (0);
    pump (30);

    const auto expected = processor->presets[0].controls;
    for (int slot = 0; slot < numControlSlots; ++slot)
        EXPECT_NEAR (controlTable.get (slot), expected[(size_t) slot], 1e-6) << controlSpec (slot).name;
    EXPECT_NEAR (scene->lowCutKnob.normalisedValue, 0.1f, 1e-6);
    // First has base 0.1, and this knob shows the stereo low cut slot: 0.1 + 0.35 = 0.45.
    EXPECT_NEAR (scene->optionsScene->monoBassKnob.normalisedValue, 0.45f, 1e-6);
    EXPECT_TRUE (scene->truePeakButton.toggled);
    // One prepare for one preset, at the rate of the player's buffer: a preset goes through the
    // full set-up and not through the quick update.
    EXPECT_EQ (processor->prepares, 1);
    EXPECT_DOUBLE_EQ (processor->lastRate, scene->player.playback.bufferSampleRate);

    // Same ceiling: the knob values change silently; TRUE PEAK switched off is said.
    const int updates = processor->updates;
    scene->feedback.showMessage ("marker");
    // From First to Mine the ceiling stays at -1 dB and true peak goes from on to off, which
    // leaves one thing to say. Body gain becomes 0.3 + 0.1 = 0.4.
    scene->applyPreset (3);
    EXPECT_EQ (message(), "TRUE PEAK OFF");
    EXPECT_NEAR (controlTable.get (bodyGainSlot), 0.4f, 1e-6);
    EXPECT_EQ (controlTable.get (truePeakSlot), 0.0f) << "TRUE PEAK off writes 0";
    EXPECT_FALSE (scene->truePeakButton.toggled);

    // Another ceiling and TRUE PEAK on: both in the one message.
    scene->applyPreset (4);
    EXPECT_EQ (processor->updates, updates) << "a preset prepares the chain, it does not turn knobs";
    EXPECT_EQ (message(), "Ceil: -2.5 dB, TRUE PEAK ON");
    EXPECT_EQ (controlTable.get (ceilingSlot), -2.5f);
    EXPECT_EQ (controlTable.get (truePeakSlot), 1.0f);

    // Another ceiling, TRUE PEAK as it was: the ceiling's message alone.
    scene->applyPreset (1);
    // From Loud to First the ceiling goes from -2.5 to -1 dB while true peak is on in both.
    EXPECT_EQ (message(), "Ceil: -1 dB");

    // Ids out of the list (a cleared box) change nothing.
    scene->applyPreset (0);
    // The list holds four presets, so both 0 and 9 lie outside 1 to 4; First stays in force with
    // its ceiling of -1 dB.
    scene->applyPreset (9);
    EXPECT_EQ (controlTable.get (ceilingSlot), -1.0f);
}

// "Mine" (body 0.4, ceiling -1 dB) chosen, then left: the mark says so, a double click takes a
// knob back to the preset's value, and choosing the preset again restores all of it.
TEST_F (SceneFixture, ThePresetChosenAgainRestoresItAndAMarkSaysWhenItWasLeft)
{
    scene->refreshPresetList (2);
    pump (30);
    ASSERT_EQ (scene->getChosenPreset(), 3);
    const auto preset = controlTable.snapshot();
    EXPECT_FALSE (scene->presetBox.isModified());
    const auto clean = uitest::snapshot (scene->presetBox);

    auto& body = scene->bodyKnob;
    body.mouseDown (uitest::mouseAt (body, 25.0f, 25.0f));
    body.mouseDrag (uitest::mouseAt (body, 25.0f, 5.0f, 25.0f, 25.0f));
    ASSERT_GT (controlTable.get (bodyGainSlot), 0.45f);
    EXPECT_TRUE (scene->presetBox.isModified());
    const auto marked = uitest::snapshot (scene->presetBox);
    int changed = 0;
    // Compares the strip of 14 pixels to the left of the box's last 26, where the mark belongs. In
    // a box 224 wide that is x 184 to 197. The rest of the box is left out, so that a difference
    // elsewhere can't count as the mark.
    for (int y = 0; y < 26; ++y)
        for (int x = scene->presetBox.getWidth() - 26 - 14; x < scene->presetBox.getWidth() - 26; ++x)
            changed += marked.getPixelAt (x, y) != clean.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 4) << "the mark is drawn beside the name";

    body.mouseDoubleClick (uitest::mouseAt (body, 25.0f, 25.0f));
    EXPECT_NEAR (controlTable.get (bodyGainSlot), 0.4f, 1e-6) << "the preset's value, not a built-in one";
    EXPECT_FALSE (scene->presetBox.isModified());

    scene->loudnessKnob.mouseDoubleClick (uitest::mouseAt (scene->loudnessKnob, 25.0f, 25.0f));
    EXPECT_FALSE (scene->presetBox.isModified()) << "already at the preset's value";
    // From here on several kinds of control leave the preset at once: a knob, the ceiling slider,
    // true peak and the loudness target. The knob and the target are set by hand, so the knob's
    // handler and the target's table entry need calls of their own.
    scene->qualityKnob.setNormalisedValue (0.9f);
    scene->knobValueChanged (&scene->qualityKnob);
    scene->ceilingSlider.setValue (-4.0, juce::sendNotificationSync);
    scene->truePeakClicked();
    scene->targetBox.setTarget (-14.0f);
    controlTable.setLoudnessTarget (-14.0f);
    pump (80);
    EXPECT_TRUE (scene->presetBox.isModified());

    // Id 3 is still the selected one. A plain JUCE combo box reports nothing when its current id
    // is selected again, so choose() has to apply the preset even without a change of id.
    scene->presetBox.choose (3);
    EXPECT_EQ (controlTable.snapshot(), preset);
    // The snapshot holds the control slots alone. The target is kept beside them in the table and
    // needs a check of its own.
    EXPECT_FALSE (controlTable.loudnessTarget().has_value());
    EXPECT_FALSE (scene->truePeakButton.toggled);
    EXPECT_DOUBLE_EQ (scene->ceilingSlider.getValue(), -1.0);
    EXPECT_FALSE (scene->presetBox.isModified());
}

TEST_F (SceneFixture, UndoAndRedoStepThroughADragAndAPresetChange)
{
    scene->refreshPresetList (0);
    pump (30);
    const auto first = controlTable.snapshot();

    // One drag in three moves, then another preset.
    auto& knob = scene->loudnessKnob;
    // The three moves share one press, so they belong to one gesture and have to merge into one
    // undo step; the preset chosen afterwards makes the second.
    knob.mouseDown (uitest::mouseAt (knob, 25.0f, 25.0f));
    for (float x : { 35.0f, 45.0f, 55.0f })
        knob.mouseDrag (uitest::mouseAt (knob, x, 25.0f, 25.0f, 25.0f));
    const auto dragged = controlTable.snapshot();
    ASSERT_NE (dragged, first);
    scene->presetBox.choose (3);
    pump (30);
    const auto mine = controlTable.snapshot();
    ASSERT_EQ (scene->presetBox.getSelectedId(), 3);

    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto ctrlShift = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    press ('Z', ctrl);
    EXPECT_EQ (controlTable.snapshot(), dragged);
    EXPECT_EQ (scene->presetBox.getSelectedId(), 1) << "the preset change is undone with its name";
    EXPECT_TRUE (scene->presetBox.isModified()) << "the drag had left the first preset";
    EXPECT_NEAR (knob.normalisedValue, dragged[loudnessSlot], 1e-6) << "the knob shows it";
    press ('Z', ctrl);
    EXPECT_EQ (controlTable.snapshot(), first) << "the whole drag is one step";
    EXPECT_FALSE (scene->presetBox.isModified());
    // The preset applied by refreshPresetList() at the start left no step, so before the drag
    // there is nothing further back. The refusal is told to the user and the table stays as it is.
    press ('Z', ctrl);
    EXPECT_EQ (message(), "NOTHING TO UNDO");
    EXPECT_EQ (controlTable.snapshot(), first);

    press ('Z', ctrlShift);
    EXPECT_EQ (controlTable.snapshot(), dragged);
    press ('Z', ctrlShift);
    EXPECT_EQ (controlTable.snapshot(), mine);
    EXPECT_EQ (scene->presetBox.getSelectedId(), 3);
    EXPECT_EQ (scene->getChosenPreset(), 3);

    // Double click sends the knob to the preset now chosen ("Mine"), as one more step.
    knob.mouseDoubleClick (uitest::mouseAt (knob, 25.0f, 25.0f));
    // The knob already shows Mine's loudness of 0.55, so nothing may move. Had the double click
    // gone by the first preset, the value would have dropped to 0.35.
    EXPECT_EQ (controlTable.snapshot(), mine);
}

// The Open dialog starts in a folder with no name typed (a missing ~/Desktop was typed in as a
// file name), and in the folder kept from the last Open.
TEST_F (SceneFixture, OpenStartsInTheKeptFolderWithNothingTyped)
{
    // Looks through the open modal components for a file chooser box and searches its children for
    // the browser. It returns null when no chooser is up, which also serves to wait for one to go
    // away.
    const auto browserShown = []() -> juce::FileBrowserComponent*
    {
        auto* modals = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modals->getNumModalComponents(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (modals->getModalComponent (i)))
                for (auto* c = (juce::Component*) box; c != nullptr;)
                {
                    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (c))
                        return browser;
                    // Depth first through the box's children.
                    juce::Component* next = c->getNumChildComponents() > 0 ? c->getChildComponent (0) : nullptr;
                    // Without a child to enter, the walk climbs until some ancestor has a next
                    // sibling. It stops at the box itself, so it doesn't stray into the box's
                    // surroundings; next is then still null and ends the search.
                    for (auto* up = c; next == nullptr && up != box; up = up->getParentComponent())
                    {
                        auto* parent = up->getParentComponent();
                        const int index = parent->getIndexOfChildComponent (up);
                        if (index + 1 < parent->getNumChildComponents())
                            next = parent->getChildComponent (index + 1);
                    }
                    c = next;
                }
        return nullptr;
    };
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    home.getChildFile ("Desktop").deleteRecursively();
    const auto kept = home.getChildFile ("music folder");
    ASSERT_TRUE (kept.createDirectory());
    auto& settings = ProgramSettings::forProgram();

    for (const auto& folder : { home, kept })
    {
        SCOPED_TRACE (folder.getFullPathName());
        settings.rememberFolder (ProgramSettings::openFolderKey, folder);
        scene->browseForSourceFile();
        juce::FileBrowserComponent* browser = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (browser = browserShown()) != nullptr; }));
        EXPECT_EQ (browser->getRoot(), folder);
        EXPECT_EQ (browser->getNumSelectedFiles(), 0) << "no file name typed in";
        // Index 0 is the frontmost modal component, here the chooser. It has to be gone before the
        // next round, otherwise browserShown() could find the old box and report the previous
        // folder.
        juce::ModalComponentManager::getInstance()->getModalComponent (0)->exitModalState (0);
        pumpUntil ([&] { return browserShown() == nullptr; });
        pump (30);
    }

    // A kept folder that has gone: the home folder.
    ASSERT_TRUE (kept.deleteRecursively());
    EXPECT_EQ (settings.getFolder (ProgramSettings::openFolderKey, home), home);
}

TEST_F (SceneFixture, ErasingAFactoryPresetIsRefused)
{
    scene->refreshPresetList (0);
    pump (30);
    scene->erasePresetClicked();
    EXPECT_TRUE (answerAlert ("Erase preset", "OK"));
    EXPECT_EQ (processor->presets.size(), 4u);
    EXPECT_EQ (processor->presetCount, 4);
    EXPECT_EQ (scene->presetBox.getNumItems(), 3);
}

TEST_F (SceneFixture, ErasingAUserPresetAsksAndThenAppliesTheFirst)
{
    scene->refreshPresetList (2);
    pump (30);
    ASSERT_EQ (scene->presetBox.getSelectedId(), 3);
    ASSERT_NEAR (controlTable.get (lowCutSlot), 0.3f, 1e-6);

    scene->erasePresetClicked();
    EXPECT_TRUE (answerAlert ("Delete Preset", "Cancel"));
    EXPECT_EQ (processor->presets.size(), 4u);

    scene->erasePresetClicked();
    EXPECT_TRUE (answerAlert ("Delete Preset", "OK"));
    pump (30);
    ASSERT_EQ (processor->presets.size(), 3u);
    EXPECT_EQ (processor->presetCount, 3);
    // Mine was at index 2, so Loud moves up into its place and its id falls from 4 to 3. The
    // selection goes back to id 1, the first preset, whose low cut is 0.1.
    EXPECT_EQ (processor->presets[2].name, "Loud");
    EXPECT_EQ (scene->presetBox.getSelectedId(), 1);
    EXPECT_NEAR (controlTable.get (lowCutSlot), 0.1f, 1e-6) << "the first preset is applied";

    const auto written = getPresetFile().loadFileAsString();
    EXPECT_TRUE (written.contains ("Loud"));
    EXPECT_FALSE (written.contains ("Mine"));
}

TEST_F (SceneFixture, SavingAPresetSelectsItWithinATimerTick)
{
    scene->refreshPresetList (0);
    pump (30);
    scene->bodyKnob.setNormalisedValue (0.625f);
    scene->savePresetButton.mouseDown (uitest::mouseAt (scene->savePresetButton, 5.0f, 5.0f));
    pump (50);
    ASSERT_NE (scene->inputDialog, nullptr);
    auto* window = scene->inputDialog->findParentComponentOfClass<juce::DialogWindow>();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Save Preset Name");
    EXPECT_EQ (scene->inputDialog->getBounds().getWidth(), 300);
    EXPECT_EQ (scene->inputDialog->getBounds().getHeight(), 65);

    // Hands the dialog a name without typing it. The preset is in the list at once, but the box
    // follows with the scene's timer, hence the pump before the selection is checked.
    scene->inputDialog->savePreset ("New");
    ASSERT_EQ (processor->presets.size(), 5u);
    EXPECT_NEAR (processor->presets[4].controls[bodyGainSlot], 0.625f, 1e-6) << "the scene's knobs go into the preset";
    pump (120);
    EXPECT_EQ (scene->presetListChanged, 0);
    EXPECT_EQ (scene->presetBox.getSelectedId(), 5);
    EXPECT_EQ (scene->presetBox.getText(), "New");
    // The dialog component outlives its window, so it can be asked for its parent after the window
    // has closed.
    EXPECT_EQ (scene->inputDialog->findParentComponentOfClass<juce::DialogWindow>(), nullptr) << "the window closed";
}

// Another instance saves presets into the same file meanwhile: once this scene has saved or
// erased one, its box lists theirs too, and the preset it saved is the one selected.
TEST_F (SceneFixture, PresetBoxShowsPresetsMergedFromTheFileAtOnce)
{
    getPresetFile().deleteFile();
    loadPresetStore (processor);   // the factory presets, as at a first start
    scene->refreshPresetList (0);
    pump (30);

    // Plays the second instance: it reads the file into a processor of its own, adds one preset
    // and writes the file back, while this scene's list knows nothing of it. A failed ASSERT in a
    // lambda leaves just the lambda, not the test.
    const auto otherInstanceAdds = [] (const juce::String& name)
    {
        auto other = std::make_shared<IProcessor>();
        PresetStore store (getPresetFile());
        store.load (*other);
        other->presets.push_back (makePreset (name.toRawUTF8(), false, 0.6f, -2.0f, false));
        other->presetCount += 1;
        ASSERT_TRUE (store.save (*other));
    };
    const auto items = [this]
    {
        juce::StringArray names;
        for (int i = 0; i < scene->presetBox.getNumItems(); ++i)
            names.add (scene->presetBox.getItemText (i));
        return names;
    };

    otherInstanceAdds ("Theirs");
    scene->savePresetClicked();
    pump (50);
    ASSERT_NE (scene->inputDialog, nullptr);
    // Saving here has to keep what the other instance wrote, and merging may move places in the
    // list. The selected id must therefore lead to Ours by name and not merely be the last one.
    scene->inputDialog->savePreset ("Ours");
    pump (120);
    EXPECT_TRUE (items().contains ("Theirs"));
    EXPECT_EQ (scene->presetBox.getText(), "Ours");
    // An id of 0 means nothing selected. Less 1 as a size_t it would become a huge index, so the
    // test stops here first.
    ASSERT_GT (scene->presetBox.getSelectedId(), 0);
    EXPECT_EQ (processor->presets[(size_t) scene->presetBox.getSelectedId() - 1].name, "Ours");

    otherInstanceAdds ("Later");
    scene->erasePresetClicked();   // "Ours", the selected one
    ASSERT_TRUE (answerAlert ("Delete Preset", "OK"));
    pump (30);
    EXPECT_TRUE (items().contains ("Later"));
    EXPECT_TRUE (items().contains ("Theirs"));
    EXPECT_FALSE (items().contains ("Ours"));
}

// Another instance adds a preset to the file: reading the file again (as the window does when
// it becomes active) lists it, and the chosen preset and the settings stay.
TEST_F (SceneFixture, ReadingThePresetFileAgainListsAnotherInstancesPreset)
{
    getPresetFile().deleteFile();
    loadPresetStore (processor);
    scene->refreshPresetList (1);
    pump (30);
    const auto chosen = scene->presetBox.getText();
    // Moves quality away from the preset, so that the scene has a setting which a reread could
    // wrongly overwrite, and a mark that should stay.
    scene->qualityKnob.setNormalisedValue (0.95f);
    scene->knobValueChanged (&scene->qualityKnob);
    const auto settings = controlTable.snapshot();
    {
        auto other = std::make_shared<IProcessor>();
        PresetStore store (getPresetFile());
        store.load (*other);
        // Inserted at the front, it pushes the other presets back by one place. A scene that held
        // on to the old number could now show the preset before the chosen one.
        other->presets.insert (other->presets.begin(), makePreset ("Theirs", false, 0.6f, -2.0f, false));
        other->presetCount += 1;
        ASSERT_TRUE (store.save (*other));
    }

    scene->rereadPresetFile();
    pump (30);
    juce::StringArray items;
    for (int i = 0; i < scene->presetBox.getNumItems(); ++i)
        items.add (scene->presetBox.getItemText (i));
    EXPECT_TRUE (items.contains ("Theirs"));
    EXPECT_EQ (scene->presetBox.getText(), chosen) << "the chosen preset keeps its place by name";
    ASSERT_GT (scene->getChosenPreset(), 0);
    EXPECT_EQ (processor->presets[(size_t) scene->getChosenPreset() - 1].name, chosen);
    EXPECT_EQ (controlTable.snapshot(), settings) << "the settings are not touched";
    EXPECT_TRUE (scene->presetBox.isModified());
}

TEST_F (SceneFixture, ClosingWithThePresetDialogOpenClosesTheDialog)
{
    const auto dialogWindows = []
    {
        int n = 0;
        auto* mcm = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < mcm->getNumModalComponents(); ++i)
            n += dynamic_cast<juce::DialogWindow*> (mcm->getModalComponent (i)) != nullptr ? 1 : 0;
        return n;
    };
    scene->savePresetClicked();
    pump (50);
    ASSERT_EQ (dialogWindows(), 1);
    // The scene is destroyed with its dialog still open. A window left behind would stay modal
    // with no scene behind it.
    scene.reset();
    pump (50);
    EXPECT_EQ (dialogWindows(), 0);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    scene = std::make_unique<MainScene> (processor, false);
}

// The button writes its slot and tells the live chain at once, without a message.
TEST_F (SceneFixture, TruePeakButtonFlipsItsSlotQuietly)
{
    scene->feedback.showMessage ("marker");
    controlTable.set (truePeakSlot, 0.0f);
    const int updates = processor->updates, prepares = processor->prepares;
    scene->truePeakButton.mouseDown (uitest::mouseAt (scene->truePeakButton, 5.0f, 5.0f));
    EXPECT_EQ (controlTable.get (truePeakSlot), 1.0f);
    EXPECT_TRUE (scene->truePeakButton.toggled);
    scene->truePeakButton.mouseDown (uitest::mouseAt (scene->truePeakButton, 5.0f, 5.0f));
    EXPECT_EQ (controlTable.get (truePeakSlot), 0.0f);
    EXPECT_FALSE (scene->truePeakButton.toggled);
    EXPECT_EQ (message(), "marker");
    EXPECT_EQ (processor->updates, updates + 2) << "each press reaches the live chain";
    EXPECT_EQ (processor->prepares, prepares);
}

TEST_F (SceneFixture, EveryKnobTurnWritesItsSlotShowsItsValueAndUpdates)
{
    struct Case { TbKnob* knob; float v; const char* text; };
    auto& s = *scene;
    // The values are the knobs' starting ones, paired with the text each should show. The unit
    // differs from knob to knob, and whole numbers come without decimals, as in 15 Hz and -2 dB.
    const Case cases[] = {
        { &s.lowCutKnob, 0.25f, "Frq: 15 Hz" },        { &s.subKnob, 0.7f, "Gain: 2.4 dB" },
        { &s.bodyKnob, 0.25f, "Gain: -2 dB" },         { &s.clarityKnob, 0.5f, "Amt: 0%" },
        { &s.brightnessKnob, 0.45f, "Gain: -0.4 dB" }, { &s.loudnessKnob, 0.33f, "Gain: 2.6 dB" },
        { &s.compressorKnob, 0.15f, "Multi: 1.3x" }, { &s.qualityKnob, 0.75f, "Amt: 75%" },
    };
    for (const auto& c : cases)
    {
        // Twice at the same value: the slot is written and the processor updated both times.
        for (int turn = 0; turn < 2; ++turn)
        {
            // A knob gives values from 0 to 1, so -7 can't come from one. If the scene skipped the
            // write because the knob's value hadn't changed, the -7 would still be there.
            controlTable.set (c.knob->knobId, -7.0f);
            const int updatesBefore = processor->updates;
            c.knob->normalisedValue = c.v;
            s.knobValueChanged (c.knob);
            EXPECT_FLOAT_EQ (controlTable.get (c.knob->knobId), c.v) << c.text;
            EXPECT_EQ (processor->updates, updatesBefore + 1) << c.text;
            EXPECT_EQ (message(), c.text);
            EXPECT_FALSE (s.feedback.area->getBounds().intersects (c.knob->getBounds())) << c.text;
        }
    }

    // And through the mouse: 50 px to the right from the middle of the loudness knob.
    s.loudnessKnob.setNormalisedValue (0.5f);
    // The second pair of coordinates is where the drag began. 50 pixels to the right add 0.25, so
    // at that rate 200 pixels would span the whole range.
    s.loudnessKnob.mouseDown (uitest::mouseAt (s.loudnessKnob, 25.0f, 25.0f));
    s.loudnessKnob.mouseDrag (uitest::mouseAt (s.loudnessKnob, 75.0f, 25.0f, 25.0f, 25.0f));
    EXPECT_FLOAT_EQ (controlTable.get (loudnessSlot), 0.75f);
    EXPECT_EQ (message(), "Gain: 6 dB");
}

// Every control's value shows beside that control, the main knobs' above their own scale, and
// never over the header's buttons (PLAY, A, B, the presets', SAVE, PROCESS, ...), TRUE PEAK
// or the control itself.
TEST_F (SceneFixture, ValuePopupsSitBesideTheirControlAndNeverCoverTheButtons)
{
    auto& s = *scene;
    // Several controls sit inside other components, such as the player's buttons, so their bounds
    // are turned into scene coordinates before they are compared with the message's.
    const auto inScene = [&s] (juce::Component& c) { return s.getLocalArea (&c, c.getLocalBounds()); };
    std::vector<std::pair<const char*, juce::Component*>> buttons {
        { "PLAY", &s.player.playButton },       { "A", &s.player.sourceButton },      { "B", &s.player.processedButton },
        { "volume", &s.player.volumeKnob },     { "presets", &s.presetBox },          { "STORE", &s.savePresetButton },
        { "ERASE", &s.erasePresetButton },      { "MATCH", &s.matchControl },         { "mode", &s.modeToggle },
        { "SAVE", &s.saveButton },              { "PROCESS", &s.processButton },      { "open", &s.browseNavButton },
        { "options", &s.optionsNavButton },     { "TRUE PEAK", &s.truePeakButton },
    };

    struct Control { const char* name; juce::Component* widget; std::function<void()> turn; bool aboveItsScale; };
    // Each entry carries its own way of being turned, since knobs take mouse events, the slider
    // and the target box take values, and the volume and MATCH go through their handlers. The last
    // flag marks the main knobs, whose message belongs above their scale.
    std::vector<Control> controls;
    auto knobs = s.getKnobs();
    auto labels = s.getKnobLabels();
    for (int i = 0; i < MainScene::numKnobs; ++i)
        controls.push_back ({ controlSpec (i).name, knobs[(size_t) i], [&s, knob = knobs[(size_t) i]]
                              {
                                  knob->mouseDown (uitest::mouseAt (*knob, 25.0f, 25.0f));
                                  knob->mouseDrag (uitest::mouseAt (*knob, 45.0f, 25.0f, 25.0f, 25.0f));
                              }, true });
    controls.push_back ({ "ceiling", &s.ceilingSlider, [&s] { s.ceilingSlider.setValue (-2.25, juce::sendNotificationSync); }, false });
    controls.push_back ({ "volume", &s.player.volumeKnob, [&s]
                          {
                              s.player.volumeKnob.setNormalisedValue (0.4f);
                              s.player.knobValueChanged (&s.player.volumeKnob);
                          }, false });
    controls.push_back ({ "TARGET", &s.targetBox, [&s] { s.targetBox.box.setText ("-14", juce::sendNotificationSync); }, false });
    controls.push_back ({ "MATCH", &s.matchControl, [&s] { s.matchControl.onToggle (true); }, false });
    // These two knobs lie on the options screen, which has to be visible before they are turned;
    // it stays open until the end of the test.
    for (auto* knob : { &s.optionsScene->monoBassKnob, &s.optionsScene->releaseKnob })
        controls.push_back ({ knob->name.c_str(), knob, [&s, knob]
                              {
                                  s.optionsScene->setVisible (true);
                                  knob->mouseDown (uitest::mouseAt (*knob, 25.0f, 25.0f));
                                  knob->mouseDrag (uitest::mouseAt (*knob, 45.0f, 25.0f, 25.0f, 25.0f));
                              }, false });

    for (const auto& c : controls)
    {
        SCOPED_TRACE (c.name);
        // Emptied so that the text found afterwards comes from this control and not from the one
        // before.
        s.feedback.area->text.clear();
        c.turn();
        pump (20);
        ASSERT_TRUE (s.feedback.area->text.isNotEmpty()) << "no message";
        const auto bubble = s.feedback.area->getBounds();
        EXPECT_TRUE (s.getLocalBounds().contains (bubble));
        EXPECT_GE (bubble.getY(), s.header.getBottom()) << "below the header";
        EXPECT_FALSE (bubble.intersects (inScene (*c.widget))) << "over the control itself";
        for (const auto& [name, button] : buttons)
            EXPECT_FALSE (bubble.intersects (inScene (*button))) << "over " << name;
        if (c.aboveItsScale)
        {
            // Knobs and labels are in the same order, so the knob's position in one array finds
            // its scale in the other. The message need not be centred on the scale; it has to span
            // the scale's middle.
            const auto scale = inScene (*labels[(size_t) (std::find (knobs.begin(), knobs.end(), c.widget) - knobs.begin())]);
            EXPECT_LE (bubble.getBottom(), scale.getY()) << "above the knob's scale";
            EXPECT_TRUE (bubble.getX() <= scale.getCentreX() && scale.getCentreX() <= bubble.getRight()) << "over the knob";
        }
    }
    s.optionsScene->setVisible (false);
}

TEST_F (SceneFixture, ProcessWithoutAFileOnlySwitchesModeAndStopsThePlayer)
{
    // Sets up by hand a scene in realtime mode, playing, with a selection, but with no track
    // loaded. processClicked() then still has to change the mode, stop the playback and pass on
    // the selection, although there is nothing to render.
    processor->mode = realtimeMode;
    scene->modeToggle.toggled = true;
    scene->player.playback.playState = PlayerComponent::playing;
    scene->player.playButton.toggled = true;
    scene->waveforms->hasSelection = 1;

    scene->processClicked();
    pump (50);
    EXPECT_EQ (topAlert(), nullptr) << "nothing to confirm";
    EXPECT_EQ (processor->mode.load(), (int) processMode);
    EXPECT_FALSE (scene->modeToggle.toggled);
    EXPECT_EQ (message(), "PROCESS MODE");
    EXPECT_EQ (scene->player.playback.playState.load(), (int) PlayerComponent::stopped);
    EXPECT_FALSE (scene->player.playButton.toggled);
    EXPECT_TRUE (processor->getSelection().used);
    EXPECT_FALSE (scene->isBusy());
    EXPECT_FALSE (scene->processingScene->isVisible());
}

TEST_F (SceneFixture, ProcessAsksAndSetsTheProcessorRateFromTheBox)
{
    processor->state = loadedState;
    processor->stateSeen = loadedState;
    const std::pair<int, double> rates[] = { { 5, 0.0 }, { 1, 44100.0 }, { 2, 48000.0 }, { 3, 88200.0 }, { 4, 96000.0 } };
    for (const auto& [id, rate] : rates)
    {
        scene->sampleRateBox.setSelectedId (id, juce::dontSendNotification);
        // -1 is no rate the box can give. Since 0 is one of the expected rates, resetting to 0
        // would hide a run that set nothing.
        processor->processedSampleRate = -1.0;
        scene->processClicked();
        ASSERT_TRUE (answerAlert ("Process entire track!", "OK"));
        EXPECT_EQ (processor->processedSampleRate, rate) << "box id " << id;
        // This processor renders nothing: the screen comes back once its thread returns.
        EXPECT_TRUE (pumpUntil ([this] { return ! scene->isBusy(); }));
        pump (60);
        EXPECT_FALSE (scene->processingScene->isVisible());
    }

    scene->waveforms->hasSelection = 1;
    processor->processedSampleRate = -1.0;
    scene->processClicked();
    EXPECT_TRUE (answerAlert ("Process selection", "Cancel"));
    EXPECT_EQ (processor->processedSampleRate, -1.0) << "cancelled: nothing started";
    EXPECT_FALSE (scene->isBusy());
    EXPECT_EQ (processor->mode.load(), (int) processMode);
}

TEST_F (SceneFixture, RealtimeModeBeforeAnyFile)
{
    // Calls the scene's handler as the mode switch would; each call flips the mode.
    scene->childEvent (&scene->modeToggle, 0, nullptr);
    EXPECT_EQ (processor->mode.load(), (int) realtimeMode);
    EXPECT_TRUE (scene->modeToggle.toggled);
    EXPECT_EQ (processor->prepares, 1);
    EXPECT_DOUBLE_EQ (processor->lastRate, 44100.0) << "no engine: the default rate";
    EXPECT_EQ (message(), "REALTIME MODE");
    EXPECT_EQ (scene->player.playback.buffer, nullptr) << "nothing to play";
    EXPECT_TRUE (processor->chainOn.load());
    EXPECT_TRUE (scene->player.processedButton.toggled);
    EXPECT_TRUE (scene->realTimeDisplay->isVisible());
    EXPECT_FALSE (scene->processedView.isVisible());
    EXPECT_FALSE (scene->sampleRateBox.isEnabled());
    EXPECT_FALSE (scene->tamberloIcon->isVisible());

    scene->childEvent (&scene->modeToggle, 0, nullptr);
    EXPECT_EQ (processor->mode.load(), (int) processMode);
    EXPECT_EQ (message(), "PROCESS MODE");
    EXPECT_TRUE (scene->processedView.isVisible());
    EXPECT_FALSE (scene->realTimeDisplay->isVisible());
    EXPECT_TRUE (scene->sampleRateBox.isEnabled());
    EXPECT_FALSE (scene->player.sourceButton.isEnabled()) << "no source yet";
}

TEST_F (SceneFixture, KeysActOnlyWithoutModifiers)
{
    auto& s = *scene;
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);

    // Without a file P and S do nothing.
    press ('P', {}, 'p');
    press ('S', {}, 's');
    pump (30);
    EXPECT_EQ (topAlert(), nullptr);
    EXPECT_FALSE (s.saveScene->isVisible());

    // A loaded and processed track, as the timer leaves it.
    fakeProcessedTrack (1000, 2000);
    // 1000 samples at 44.1 kHz and 2000 at 88.2 kHz last equally long, as for a master made at
    // twice the source's rate.
    processor->processedSampleRate = 88200.0;

    // Space: play and pause, never with Shift, Ctrl or Alt.
    for (auto mods : { shift, ctrl, alt })
        press (juce::KeyPress::spaceKey, mods, ' ');
    EXPECT_EQ (s.player.playback.playState.load(), (int) PlayerComponent::stopped);
    press (juce::KeyPress::spaceKey, {}, ' ');
    EXPECT_EQ (s.player.playback.playState.load(), (int) PlayerComponent::playing);
    press (juce::KeyPress::spaceKey, {}, ' ');
    EXPECT_EQ (s.player.playback.playState.load(), (int) PlayerComponent::paused);

    // Down and up: the processed and the source buffer.
    press (juce::KeyPress::downKey, alt);
    EXPECT_EQ (s.player.playback.buffer, processor->sourceBuffer);
    press (juce::KeyPress::downKey);
    EXPECT_EQ (s.player.playback.buffer, processor->processedBuffer);
    EXPECT_TRUE (s.player.processedButton.toggled);
    // The view of the buffer being played is opaque and the other at half strength. JUCE stores a
    // component's alpha in eight bits, so 0.5 doesn't come back exactly, hence the tolerance.
    EXPECT_NEAR (s.processedView.getAlpha(), 1.0f, 0.01f);
    EXPECT_NEAR (s.sourceView.getAlpha(), 0.5f, 0.01f);
    press (juce::KeyPress::upKey, ctrl);
    EXPECT_EQ (s.player.playback.buffer, processor->processedBuffer);
    press (juce::KeyPress::upKey);
    EXPECT_EQ (s.player.playback.buffer, processor->sourceBuffer);
    EXPECT_NEAR (s.sourceView.getAlpha(), 1.0f, 0.01f);

    // L: the last processed range becomes the looped selection.
    processor->setProcessedRange (0.2, 0.6);
    press ('L', shift, 'L');
    EXPECT_FALSE (s.player.playback.loopSelection.load());
    press ('L', {}, 'l');
    EXPECT_TRUE (s.player.playback.loopSelection.load());
    EXPECT_DOUBLE_EQ (s.player.playback.selectionStart.load(), 0.2);
    EXPECT_DOUBLE_EQ (s.player.playback.selectionEnd.load(), 0.6);
    EXPECT_TRUE (s.sourceView.selection.isVisible());
    EXPECT_DOUBLE_EQ (s.processedView.selection.rangeEnd, 0.6);

    // S and P, only without modifiers.
    press ('S', ctrl, 's');
    EXPECT_FALSE (s.saveScene->isVisible());
    press ('S', {}, 's');
    EXPECT_TRUE (s.saveScene->isVisible());
    // Closed by hand, as an open screen would take the keys that follow.
    s.saveScene->setVisible (false);

    press ('P', alt, 'p');
    pump (30);
    EXPECT_EQ (topAlert(), nullptr);
    press ('P', {}, 'p');
    EXPECT_TRUE (answerAlert ("Process selection", "Cancel")) << "L made a selection";

    press ('X', {}, 'x');
}

TEST_F (SceneFixture, DroppedFilesAreCheckedByExtension)
{
    testaudio::TempFolder folder;
    const auto upper = folder.file ("TONE.WAV");
    ASSERT_TRUE (testaudio::writeAudio (upper, testaudio::sine (2, 4410, 44100.0, 440.0, 0.5f), 44100.0, 16));
    const auto ogg = folder.file ("tone.ogg");
    ogg.replaceWithText ("not looked at");

    // The scene shows interest even in a type it can't take. It refuses at the drop, where it can
    // explain itself in a box; without interest JUCE would not pass the drop on to it.
    EXPECT_TRUE (scene->isInterestedInFileDrag ({ ogg.getFullPathName() }));

    for (const auto& refused : { ogg, folder.folder })
    {
        scene->filesDropped ({ refused.getFullPathName() }, 100, 100);
        EXPECT_FALSE (scene->isBusy()) << refused.getFileName();
        EXPECT_TRUE (answerAlert ("Drag and drop error", "OK")) << refused.getFileName();
        EXPECT_NEAR (scene->sourceView.getAlpha(), 1.0f, 0.01f);
    }
    EXPECT_TRUE (scene->instructionOverlay.isVisible());

    scene->filesDropped ({ upper.getFullPathName() }, 100, 100);
    EXPECT_TRUE (scene->isBusy());
    EXPECT_NEAR (scene->sourceView.getAlpha(), 0.7f, 0.01f);
    EXPECT_TRUE (pumpUntil ([this] { return scene->processButton.isEnabled(); }));
    EXPECT_EQ (processor->sourceBuffer->getNumSamples(), 4410);
    EXPECT_FALSE (scene->instructionOverlay.isVisible());
}

// The loading bar covers the source view from the moment a load starts and goes when it ends,
// having shown the whole track decoded; a failed load takes it away too.
TEST_F (SceneFixture, ALoadShowsHowFarItGot)
{
    testaudio::TempFolder folder;
    const auto good = folder.file ("long.wav");
    ASSERT_TRUE (testaudio::writeAudio (good, testaudio::sine (2, 44100 * 30, 44100.0, 440.0, 0.5f), 44100.0, 16));
    const auto bad = folder.file ("bad.wav");
    bad.replaceWithText ("this is no audio");

    EXPECT_FALSE (scene->isShowingLoadProgress());
    scene->openSourceFile (good);
    EXPECT_TRUE (scene->isShowingLoadProgress());
    EXPECT_EQ (scene->getLoadProgressShown(), 0.0);
    // The polling condition notes the figure while the bar is up. A fast machine may finish before
    // the first look, so this figure is checked against its upper limit alone.
    double shownWhileLoading = 0.0;
    ASSERT_TRUE (pumpUntil ([&]
    {
        if (scene->isShowingLoadProgress())
            shownWhileLoading = scene->getLoadProgressShown();
        return ! scene->isBusy();
    }));
    EXPECT_FALSE (scene->isShowingLoadProgress());
    EXPECT_EQ (scene->getLoadProgressShown(), 1.0);
    EXPECT_LE (shownWhileLoading, 1.0);
    EXPECT_EQ (processor->numSamples, 44100 * 30);

    scene->openSourceFile (bad);
    EXPECT_TRUE (scene->isShowingLoadProgress());
    EXPECT_TRUE (answerAlert ("Could not open file", "OK"));
    EXPECT_FALSE (scene->isShowingLoadProgress());
}

TEST_F (SceneFixture, AFailedLoadTellsTheUserAndLeavesTheScreenAsItWas)
{
    testaudio::TempFolder folder;
    const auto good = folder.file ("good.wav");
    ASSERT_TRUE (testaudio::writeAudio (good, testaudio::sine (2, 8000, 44100.0, 440.0, 0.5f), 44100.0, 16));
    const auto bad = folder.file ("bad.wav");
    bad.replaceWithText ("this is no audio");

    // Before any track: the start screen stays.
    scene->openSourceFile (bad);
    EXPECT_TRUE (answerAlert ("Could not open file", "OK"));
    EXPECT_FALSE (scene->isBusy());
    EXPECT_TRUE (scene->instructionOverlay.isVisible());
    EXPECT_TRUE (scene->tamberloIcon->isVisible());
    EXPECT_TRUE (scene->modeToggle.isEnabled());
    EXPECT_FALSE (scene->processButton.isEnabled());

    // With a track: it stays loaded, drawn and playable.
    scene->openSourceFile (good);
    ASSERT_TRUE (pumpUntil ([this] { return scene->processButton.isEnabled(); }));
    // Holding on to both buffers lets the checks compare pointers: the failed load must leave the
    // very same objects in place, not equal copies.
    const auto track = processor->sourceBuffer;
    const auto processed = processor->processedBuffer;
    scene->openSourceFile (bad);
    EXPECT_FALSE (scene->processButton.isEnabled()) << "no PROCESS while loading";
    EXPECT_FALSE (scene->modeToggle.isEnabled());
    EXPECT_TRUE (answerAlert ("Could not open file", "OK"));
    EXPECT_EQ (processor->sourceBuffer, track);
    EXPECT_EQ (processor->processedBuffer, processed);
    EXPECT_EQ (scene->sourceView.buffer, track);
    EXPECT_EQ (scene->sourceView.drawingState.load(), (int) View::shown);
    EXPECT_TRUE (scene->processButton.isEnabled());
    EXPECT_TRUE (scene->modeToggle.isEnabled());
    EXPECT_TRUE (scene->player.playButton.isEnabled());
    EXPECT_EQ (processor->state.load(), (int) loadedState);
}

// The views' mouse events reach the scene's waveform handlers.
TEST_F (SceneFixture, DragSelectsAndAPressOnTheSelectionRemovesIt)
{
    auto& s = *scene;
    // The view is 866 pixels wide, so 8660 samples make ten samples to the pixel. x 173.2 is then
    // 0.2 of the track and x 433 is 0.5.
    processor->sourceBuffer = std::make_shared<juce::AudioBuffer<float>> (2, 8660);
    processor->numSamples = 8660;
    s.player.setSource (processor->sourceBuffer, 44100.0);
    s.sourceView.setVisible (true);

    // From right to left: the same range as left to right.
    s.sourceView.mouseDrag (uitest::mouseAt (s.sourceView, 173.2f, 10.0f, 433.0f, 10.0f));
    EXPECT_EQ (s.waveforms->hasSelection, 1);
    EXPECT_TRUE (s.player.playback.loopSelection.load());
    EXPECT_NEAR (s.player.playback.selectionStart.load(), 0.2, 1e-3);
    EXPECT_NEAR (s.player.playback.selectionEnd.load(), 0.5, 1e-3);
    EXPECT_NEAR (processor->getSelection().start, 0.2, 1e-3);
    EXPECT_NEAR (s.player.playback.position.load(), 0.2 * 8660, 10.0) << "the stopped playhead jumps into the selection";

    // The press goes to the selection drawn in the processed view, although the drag was in the
    // source view: both show one selection, and removing it in one clears the other.
    s.processedView.selection.mouseDown (uitest::mouseAt (s.processedView.selection, 5.0f, 5.0f));
    EXPECT_EQ (s.waveforms->hasSelection, 0);
    EXPECT_FALSE (s.player.playback.loopSelection.load());
    EXPECT_FALSE (s.sourceView.selection.isVisible());

    // A press seeks.
    s.sourceView.mouseDown (uitest::mouseAt (s.sourceView, 433.0f, 10.0f));
    // Half the width is half the track: 433 / 866 x 8660 = 4330.
    EXPECT_NEAR (s.player.playback.position.load(), 4330.0, 1.0);
}

// The timer's enabling sequence, with the real processor on a short track.
TEST_F (RealSceneFixture, TimerEnablesControlsAfterLoadingAndAfterProcessing)
{
    auto& s = *scene;
    testaudio::TempFolder folder;
    const auto file = folder.file ("short.wav");
    ASSERT_TRUE (testaudio::writeAudio (file, testaudio::sine (2, 22050, 44100.0, 220.0, 0.5f), 44100.0, 16));
    // The fast end of quality keeps both runs short.
    controlTable.set (qualitySlot, 0.0f);

    s.openSourceFile (file);
    EXPECT_FALSE (s.modeToggle.isEnabled()) << "no mode switch while loading";
    ASSERT_TRUE (pumpUntil ([&] { return s.sourceView.drawingState.load() == View::shown; }));
    // The timer enables everything in one tick, whenever that tick comes on a slow machine.
    ASSERT_TRUE (pumpUntil ([&] { return s.processButton.isEnabled(); }));
    EXPECT_TRUE (s.player.playButton.isEnabled());
    EXPECT_TRUE (s.player.sourceButton.isEnabled());
    // With no master yet, B and SAVE stay off, and the processed buffer exists but has no samples.
    EXPECT_FALSE (s.player.processedButton.isEnabled());
    EXPECT_FALSE (s.saveButton.isEnabled());
    EXPECT_TRUE (s.modeToggle.isEnabled());
    EXPECT_FALSE (s.instructionOverlay.isVisible());
    EXPECT_FALSE (s.tamberloIcon->isVisible());
    EXPECT_TRUE (s.processInstructionOverlay.isVisible());
    EXPECT_EQ (s.sourceView.buffer, processor->sourceBuffer);
    EXPECT_EQ (processor->processedBuffer->getNumSamples(), 0);

    // Kept as a shared pointer, not as an address: the old buffer stays alive, so the next run's
    // buffer can't come to lie at the same address and look unchanged.
    std::shared_ptr<juce::AudioBuffer<float>> previous;
    for (int run = 0; run < 2; ++run)
    {
        s.processClicked();
        ASSERT_TRUE (answerAlert ("Process entire track!", "OK"));
        // A short run may already be over; while it runs, the screen covers the scene.
        if (s.isBusy())
        {
            EXPECT_TRUE (s.processingScene->isVisible());
            EXPECT_FALSE (s.saveButton.isEnabled());
            EXPECT_FALSE (s.processButton.isEnabled());
        }
        // Waits for the timer's enabling too and not just for the worker's end. The streamed
        // values are evaluated when the wait fails and tell where it got stuck.
        ASSERT_TRUE (pumpUntil ([&] { return ! s.isBusy() && s.saveButton.isEnabled(); }, 20000))
            << "run " << run << ", busy " << s.isBusy() << ", state " << processor->state.load() << ", processed view "
            << s.processedView.drawingState.load() << ", source view " << s.sourceView.drawingState.load();
        EXPECT_FALSE (s.processingScene->isVisible());
        EXPECT_TRUE (s.processButton.isEnabled());
        EXPECT_TRUE (s.player.processedButton.isEnabled());
        EXPECT_FALSE (s.processInstructionOverlay.isVisible());
        EXPECT_EQ (s.processedView.buffer, processor->processedBuffer);
        EXPECT_NE (s.processedView.buffer, previous) << "every run is drawn, also one the timer never saw running";
        // No other rate was chosen, so the master has as many samples as the source.
        EXPECT_EQ (processor->processedBuffer->getNumSamples(), 22050);
        EXPECT_EQ (processor->state.load(), (int) processedState);
        previous = processor->processedBuffer;
    }

    // A new track: its result is dropped once it has loaded; SAVE waits for a new run.
    s.openSourceFile (file);
    ASSERT_TRUE (pumpUntil ([&] { return ! s.isBusy() && s.processButton.isEnabled(); }));
    EXPECT_EQ (processor->processedBuffer->getNumSamples(), 0);
    EXPECT_FALSE (s.saveButton.isEnabled());
    EXPECT_FALSE (s.player.processedButton.isEnabled());
}

// The target follows the preset applied and what the user chooses or types; a text that is no
// target is refused with a message and changes nothing.
// After a save, one click on TARGET opens its list, on its text as on its arrow: the click goes
// through the window as a person's would, with the save screen just closed.
TEST_F (SceneFixture, AfterASaveOneClickOnTargetOpensItsList)
{
    auto& s = *scene;
    fakeProcessedTrack (4410, 4410);
    // JUCE doesn't clear a new AudioBuffer, and this one is about to be written to a file.
    processor->processedBuffer->clear();
    // A window of its own gives the scene a peer, and mouse events sent to the peer take the path
    // of the system's own, through JUCE's search for the component under the mouse.
    s.addToDesktop (0);
    s.setVisible (true);
    auto* peer = s.getPeer();
    ASSERT_NE (peer, nullptr);
    pump (50);

    const auto folder = juce::File::createTempFile ("save-then-target");
    ASSERT_TRUE (folder.createDirectory());
    s.buttonClicked (&s.saveButton);
    ASSERT_TRUE (s.saveScene->isVisible());
    ASSERT_TRUE (s.saveScene->saveTo (folder.getChildFile ("master.wav")));
    // Saving goes on after saveTo() returns and the screen closes by itself; both must be over,
    // because the click is meant to come right after them.
    ASSERT_TRUE (pumpUntil ([&s] { return ! s.saveScene->isSaving() && ! s.saveScene->isVisible(); }));
    EXPECT_TRUE (s.saveScene->getLastResult().ok);

    // A click consists of three events: a move to the place without a button, a press 1 ms later
    // and a release 60 ms after that. JUCE finds the component under the mouse from these, so no
    // component is called directly.
    const auto click = [peer] (juce::Point<int> at)
    {
        auto time = juce::Time::currentTimeMillis();
        const auto position = at.toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {}, 0.0f, 0.0f, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, ++time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {}, 0.0f, 0.0f, time + 60);
    };
    const auto box = s.getLocalArea (&s.targetBox.box, s.targetBox.box.getLocalBounds());
    // Two places in the same box, 12 pixels in from the left and 8 from the right, both at mid
    // height. The text can be edited and so could take the click for itself.
    const std::pair<const char*, juce::Point<int>> places[] = { { "text", { box.getX() + 12, box.getCentreY() } },
                                                                { "arrow", { box.getRight() - 8, box.getCentreY() } } };
    for (const auto& [name, at] : places)
    {
        SCOPED_TRACE (name);
        // A popup list is a window of its own on the desktop, so the number of desktop components
        // rises when it is really shown and not just marked as active.
        const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
        click (at);
        pump (300);
        EXPECT_TRUE (s.targetBox.box.isPopupActive()) << "one click opens the list";
        EXPECT_GT (juce::Desktop::getInstance().getNumComponents(), windowsBefore) << "the list is on the screen";
        EXPECT_EQ (s.targetBox.valueEditor(), nullptr) << "no text editing instead";
        juce::PopupMenu::dismissAllActiveMenus();
        pumpUntil ([&s] { return ! s.targetBox.box.isPopupActive(); }, 2000);
    }
    s.removeFromDesktop();
    folder.deleteRecursively();
}

TEST_F (SceneFixture, TargetLoudnessFollowsPresetsAndTypedValues)
{
    // The fixture's copy of the table holds the slots and not the target. The destructor resets it
    // even when an ASSERT leaves the test early.
    struct RestoreTarget
    {
        ~RestoreTarget() { controlTable.setLoudnessTarget (std::nullopt); }
    } restore;
    // Index 2 is Mine, id 3. The other presets are given no target, so applying First has to
    // switch it off instead of keeping -14.
    processor->presets[2].targetLufs = -14.0f;

    scene->applyPreset (3);
    EXPECT_EQ (controlTable.loudnessTarget(), std::optional<float> (-14.0f));
    EXPECT_EQ (scene->targetBox.box.getText(), "-14 LUFS");
    scene->applyPreset (1);
    EXPECT_EQ (controlTable.loudnessTarget(), std::nullopt);
    EXPECT_EQ (scene->targetBox.box.getText(), "Off");

    scene->targetBox.box.setText ("-12.5", juce::sendNotificationSync);
    EXPECT_EQ (controlTable.loudnessTarget(), std::optional<float> (-12.5f));
    EXPECT_EQ (message(), "Target: -12.5 LUFS");
    scene->targetBox.box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (controlTable.loudnessTarget(), std::optional<float> (-9.0f));

    // -40 has the right form but is not accepted as a target, so the box must go back to the value
    // in force, -9, and not keep the typed text.
    scene->targetBox.box.setText ("-40 LUFS", juce::sendNotificationSync);
    EXPECT_TRUE (answerAlert ("Target loudness", "OK"));
    EXPECT_EQ (controlTable.loudnessTarget(), std::optional<float> (-9.0f));
    EXPECT_EQ (scene->targetBox.box.getText(), "-9 LUFS");

    // In the free stretches of the bottom row and the header, over no specified control.
    const auto target = scene->targetBox.getBounds();
    const auto match = scene->matchControl.getBounds();
    EXPECT_TRUE (scene->bottomPanel.contains (target)) << target.toString();
    EXPECT_TRUE (scene->header.contains (match)) << match.toString();
    for (juce::Component* c : { (juce::Component*) &scene->sampleRateBox, (juce::Component*) &scene->ceilingLabel,
                                (juce::Component*) &scene->ceilingSlider, (juce::Component*) &scene->erasePresetButton,
                                (juce::Component*) &scene->processModeLabel, (juce::Component*) &scene->logoBox })
    {
        EXPECT_FALSE (c->getBounds().intersects (target)) << c->getBounds().toString();
        EXPECT_FALSE (c->getBounds().intersects (match)) << c->getBounds().toString();
    }
}

// MATCH switches the engine's match and shows the trim of the last run's figures.
TEST_F (SceneFixture, MatchSwitchesTheTrimAndShowsIt)
{
    AudioEngine engine (processor);
    scene->matchControl.setMatch (&engine.loudnessMatch);
    // The match brings the master to the source's loudness: -20 - (-13.2) = -6.8 dB, shown for B.
    processor->runLoudness.sourceLufs = -20.0f;
    processor->runLoudness.masterLufs = -13.2f;
    pump (80);
    EXPECT_EQ (scene->matchControl.trimLabel.getText(), "") << "off by default";
    EXPECT_FALSE (engine.loudnessMatch.isEnabled());

    scene->matchControl.button.mouseDown (uitest::mouseAt (scene->matchControl.button, 5, 5));
    pump (80);
    EXPECT_TRUE (engine.loudnessMatch.isEnabled());
    EXPECT_TRUE (scene->matchControl.button.toggled);
    EXPECT_EQ (message(), "MATCH ON");
    EXPECT_EQ (scene->matchControl.trimLabel.getText(), "B -6.8 dB");

    scene->matchControl.button.mouseDown (uitest::mouseAt (scene->matchControl.button, 5, 5));
    pump (80);
    EXPECT_FALSE (engine.loudnessMatch.isEnabled());
    EXPECT_EQ (scene->matchControl.trimLabel.getText(), "");
    processor->runLoudness.clear();

}

// After a run the figures of source and master appear under the knobs, measured off the
// message thread, with the plain warning while TRUE PEAK is off and the master has overs.
TEST_F (RealSceneFixture, FiguresOfTheMasterAppearAfterARun)
{
    auto& s = *scene;
    testaudio::TempFolder folder;
    const auto file = folder.file ("bright.wav");
    // A quarter-rate tone phased so that every sample misses the crest by 3 dB, faded in and out
    // over 20 ms: an abrupt start would itself overshoot between the samples.
    juce::AudioBuffer<float> tone (2, 44100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            // 882 samples are 20 ms at 44.1 kHz. Taking the nearer of both ends makes the ramp
            // symmetrical: it is 0 at the first and last sample, 0.5 at 441 from either end and 1
            // in between.
            const double ramp = std::min (1.0, std::min (i, tone.getNumSamples() - 1 - i) / 882.0);
            // The raised cosine turns the straight ramp into one that starts and ends flat: 0
            // stays 0, 0.5 stays 0.5, 1 stays 1.
            const double fade = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * ramp);
            // Half a pi per sample plus an offset of a quarter pi puts the samples at 45, 135, 225
            // and 315 degrees, all 0.707 of the crest in size. At amplitude 0.5 the samples reach
            // 0.354 or -9.03 dB, while the wave between them reaches 0.5 or -6.02 dB.
            tone.setSample (c, i, (float) (fade * 0.5 * std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4)));
        }
    ASSERT_TRUE (testaudio::writeAudio (file, tone, 44100.0, 24));

    s.openSourceFile (file);
    ASSERT_TRUE (pumpUntil ([&] { return ! s.isBusy() && s.processButton.isEnabled(); }));
    EXPECT_FALSE (s.masterFigures.getFigures().has_value()) << "nothing to show before a run";

    struct Case { float truePeak; bool warns; };
    // The tone leaves 3 dB between its sample peak and its true peak. Without TRUE PEAK the
    // ceiling holds for the samples alone, so the wave between them goes over and the warning is
    // due; with it the true peak itself is held at -0.3 dB.
    for (const auto& c : { Case { 0.0f, true }, Case { 1.0f, false } })
    {
        controlTable.set (qualitySlot, 0.0f);
        controlTable.set (ceilingSlot, -0.3f);
        controlTable.set (truePeakSlot, c.truePeak);
        s.processClicked();
        ASSERT_TRUE (answerAlert ("Process entire track!", "OK"));
        ASSERT_TRUE (pumpUntil ([&] { return ! s.isBusy() && s.masterFigures.getFigures().has_value(); }, 20000));

        const auto& f = *s.masterFigures.getFigures();
        EXPECT_NEAR (f.source.samplePeakDb, -6.02f - 3.01f, 0.05f);
        EXPECT_NEAR (f.source.truePeakDb, -6.02f, 0.1f);
        EXPECT_GT (f.source.integratedLufs, -20.0f);
        if (c.truePeak > 0.5f)
            EXPECT_NEAR (f.master.truePeakDb, -0.3f, 0.1f);
        else
            EXPECT_NEAR (f.master.samplePeakDb, -0.3f, 0.01f);
        EXPECT_TRUE (s.masterFigures.masterLine().contains ("dBTP"));
        EXPECT_TRUE (s.masterFigures.sourceLine().startsWith ("SOURCE"));
        EXPECT_EQ (s.masterFigures.warningText().contains ("turn TRUE PEAK on"), c.warns) << s.masterFigures.warningText();
        EXPECT_TRUE (s.masterFigures.isVisible());
    }

    // Inside the knob panel, clear of every control and label at the window's size.
    const auto bounds = s.masterFigures.getBounds();
    EXPECT_TRUE (s.knobPanel.contains (bounds));
    // Leaves out the figures themselves, hidden children and those that span the whole scene, such
    // as the message layer, since these would overlap in any case.
    for (auto* child : s.getChildren())
        if (child != &s.masterFigures && child->isVisible() && child->getBounds() != s.getLocalBounds())
        {
            EXPECT_FALSE (child->getBounds().intersects (bounds)) << typeid (*child).name();
        }

    // A new track takes the figures away.
    s.openSourceFile (file);
    ASSERT_TRUE (pumpUntil ([&] { return ! s.isBusy() && s.processButton.isEnabled(); }));
    EXPECT_FALSE (s.masterFigures.getFigures().has_value());
}

// What is typed into the ceiling's text box: only plain numbers in range change the ceiling.
TEST_F (SceneFixture, CeilingTextTakesOnlyNumbersInRangeAndSaysWhyOtherwise)
{
    // JUCE's slider keeps its text box as a Label among its children and offers no direct way to
    // it, so the test searches for it.
    juce::Label* box = nullptr;
    for (auto* child : scene->ceilingSlider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;
    ASSERT_NE (box, nullptr);

    struct Case { const char* typed; double expected; bool refused; };
    // Accepted are a point or a comma as decimal sign, spaces around and a dB in either case, from
    // -6 to 0. Refused are exponents, a second sign or decimal sign, other letters, empty text and
    // values out of range; for these the expected value is the starting one, -1.5. One text is
    // split into two literals because a hex escape would otherwise take in the digit after it.
    const Case cases[] = {
        { "-3.5", -3.5, false },      { "-3,5", -3.5, false },     { "-2.25 db", -2.25, false },
        { " -1,2dB ", -1.2, false },  { "\xe2\x88\x92" "4", -4.0, false }, { "0", 0.0, false },
        { "-6", -6.0, false },        { "-,5", -0.5, false },
        { "abc", -1.5, true },        { "1e9", -1.5, true },       { "-1e0", -1.5, true },
        { "3", -1.5, true },          { "-6.5", -1.5, true },      { "", -1.5, true },
        { "-", -1.5, true },          { "--1", -1.5, true },       { "-1.2.3", -1.5, true },
        { "-3,5,1", -1.5, true },     { "-2 dbx", -1.5, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::fromUTF8 (c.typed).toStdString());
        scene->ceilingSlider.setValue (-1.5, juce::sendNotificationSync);
        ASSERT_EQ (topAlert(), nullptr);

        box->setText (juce::String::fromUTF8 (c.typed), juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ (scene->ceilingSlider.getValue(), c.expected);
        EXPECT_FLOAT_EQ (controlTable.get (ceilingSlot), (float) c.expected);
        // The text is written anew from the value with two decimals: -3,5 becomes -3.50 dB, and
        // after a refused abc the box reads -1.50 dB.
        EXPECT_EQ (box->getText(), juce::String (c.expected, 2) + " dB") << "the box shows the value in force";
        if (c.refused)
            EXPECT_TRUE (answerAlert ("Ceiling not changed", "OK"));
        else
        {
            // A box would come up through the message loop, so it is given the time before its
            // absence counts.
            pump (20);
            EXPECT_EQ (topAlert(), nullptr);
        }
    }
}

// A moved ceiling reaches the live chain at once, not at the next knob turn.
TEST_F (SceneFixture, CeilingSliderTellsTheLiveChain)
{
    // If the slider is already at -1.5 this call is silent, otherwise it counts as a change; so
    // the count is read after it, and the next move must add exactly one.
    scene->ceilingSlider.setValue (-1.5, juce::sendNotificationSync);
    const int updates = processor->updates;
    scene->ceilingSlider.setValue (-2.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (controlTable.get (ceilingSlot), -2.0f);
    EXPECT_EQ (processor->updates, updates + 1);
}

// While a screen covers the scene, the scene's keys do nothing behind it; Escape closes it.
TEST_F (SceneFixture, OverlayScreensTakeTheKeysAndEscapeClosesThem)
{
    auto& s = *scene;
    fakeProcessedTrack (1000, 1000);
    // Gives L something to select. Without a processed range the key might do nothing anyway, and
    // the check behind the screens would prove little.
    processor->setProcessedRange (0.2, 0.6);

    struct Overlay
    {
        const char* name;
        juce::Component* screen;
        std::function<void()> open;
        bool escapeCloses;
    };
    const Overlay overlays[] = {
        { "options", s.optionsScene.get(), [&] { s.childEvent (&s.optionsNavButton, 0, nullptr); }, true },
        { "save", s.saveScene.get(), [&] { s.buttonClicked (&s.saveButton); }, true },
        // No run to stop here: Escape leaves the screen to the timer.
        { "processing", s.processingScene.get(), [&] { s.processingScene->setVisible (true); }, false },
    };
    for (const auto& o : overlays)
    {
        SCOPED_TRACE (o.name);
        o.open();
        ASSERT_TRUE (o.screen->isVisible());

        // On the bare scene with a processed track these keys play, change the source, loop, ask
        // to process and open the save screen. Behind a screen press() still expects them to be
        // consumed, but none may have its effect.
        press (juce::KeyPress::spaceKey, {}, ' ');
        press (juce::KeyPress::downKey);
        press ('L', {}, 'l');
        press ('P', {}, 'p');
        press ('S', {}, 's');
        pump (30);
        EXPECT_EQ (s.player.playback.playState.load(), (int) PlayerComponent::stopped) << "no playback behind the screen";
        EXPECT_EQ (s.player.playback.buffer, processor->sourceBuffer);
        EXPECT_FALSE (s.player.playback.loopSelection.load());
        EXPECT_EQ (topAlert(), nullptr);
        for (auto* other : { (juce::Component*) s.optionsScene.get(), (juce::Component*) s.saveScene.get() })
        {
            if (other != o.screen)
            {
                EXPECT_FALSE (other->isVisible());
            }
        }

        press (juce::KeyPress::escapeKey);
        // The options and save screens have gone at once; the processing screen is still there,
        // because Escape alone doesn't close it, and is hidden by hand for what follows.
        EXPECT_EQ (o.screen->isVisible(), ! o.escapeCloses);
        o.screen->setVisible (false);
    }

    // With the screens gone the keys reach the scene again.
    press (juce::KeyPress::spaceKey, {}, ' ');
    EXPECT_EQ (s.player.playback.playState.load(), (int) PlayerComponent::playing);
    press (juce::KeyPress::escapeKey);
    EXPECT_EQ (s.player.playback.playState.load(), (int) PlayerComponent::playing) << "Escape on the bare scene does nothing";
}

// The wheel, arrow keys and double click reach the scene like a drag: slot, message, update.
TEST_F (SceneFixture, KnobWheelKeysAndDoubleClickActLikeADrag)
{
    auto& s = *scene;
    // The second figure is the vertical wheel movement. The same notch moves quality by a whole
    // step of 0.25 and the release knob, further down, by 0.01.
    const juce::MouseWheelDetails notch { 0.0f, 50.0f / 256.0f, false, false, false };

    s.qualityKnob.setNormalisedValue (0.5f);
    int updates = processor->updates;
    s.qualityKnob.mouseWheelMove (uitest::mouseAt (s.qualityKnob, 25.0f, 25.0f), notch);
    EXPECT_FLOAT_EQ (controlTable.get (qualitySlot), 0.75f) << "one notch is one quality step";
    EXPECT_EQ (message(), "Amt: 75%");
    EXPECT_EQ (processor->updates, ++updates);

    s.lowCutKnob.setNormalisedValue (0.5f);
    EXPECT_TRUE (s.lowCutKnob.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_FLOAT_EQ (controlTable.get (lowCutSlot), 0.49f);
    EXPECT_EQ (message(), "Frq: 29 Hz");
    EXPECT_EQ (processor->updates, ++updates);

    // Every knob returns to the value it was built with.
    auto knobs = s.getKnobs();
    // No preset has been chosen in this test, so a double click falls back to the starting values
    // and not to a preset's.
    const float built[] = { 0.25f, 0.7f, 0.25f, 0.5f, 0.45f, 0.33f, 0.15f, 0.75f };
    for (int i = 0; i < MainScene::numKnobs; ++i)
    {
        auto* knob = knobs[(size_t) i];
        knob->setNormalisedValue (0.0f);
        knob->mouseDoubleClick (uitest::mouseAt (*knob, 25.0f, 25.0f));
        EXPECT_FLOAT_EQ (controlTable.get (i), built[i]) << knob->name;
    }

    // The options screen's knobs too, with their own message.
    auto& release = s.optionsScene->releaseKnob;
    release.setNormalisedValue (0.2f);
    release.mouseDoubleClick (uitest::mouseAt (release, 25.0f, 25.0f));
    EXPECT_FLOAT_EQ (controlTable.get (loudnessReleaseSlot), 0.5f);
    EXPECT_EQ (message(), "Release: 20 ms");
    release.mouseWheelMove (uitest::mouseAt (release, 25.0f, 25.0f), notch);
    EXPECT_FLOAT_EQ (controlTable.get (loudnessReleaseSlot), 0.51f);
}

TEST_F (SceneFixture, IconAndSaveButtonsHaveTooltips)
{
    auto& s = *scene;
    EXPECT_EQ (s.browseNavButton.getTooltip(), juce::String::fromUTF8 ("Open a track\xe2\x80\xa6"));
    EXPECT_EQ (s.optionsNavButton.getTooltip(), "Options");
    EXPECT_EQ (s.savePresetButton.getTooltip(), "Store the settings as a new preset");
    EXPECT_EQ (s.saveButton.getTooltip(), "Save the master to a file (S)");
    // The two buttons that save are told apart by their captions too.
    EXPECT_NE (s.savePresetButton.caption, s.saveButton.caption);
    EXPECT_TRUE (s.player.volumeKnob.getTooltip().isNotEmpty());
    EXPECT_TRUE (s.matchControl.button.getTooltip().isNotEmpty());
    EXPECT_EQ (s.tooltipWindow.getParentComponent(), &s) << "something shows them";
}

// Nothing of the previous track lingers once a new one has loaded: readouts, playhead, and the
// selection unless the new track is just as long.
TEST_F (RealSceneFixture, ANewTrackClearsReadoutsPlayheadAndSelection)
{
    auto& s = *scene;
    testaudio::TempFolder folder;
    const auto first = folder.file ("first.wav"), same = folder.file ("same.wav"), longer = folder.file ("longer.wav");
    ASSERT_TRUE (testaudio::writeAudio (first, testaudio::sine (2, 8660, 44100.0, 440.0, 0.5f), 44100.0, 16));
    ASSERT_TRUE (testaudio::writeAudio (same, testaudio::sine (2, 8660, 44100.0, 220.0, 0.5f), 44100.0, 16));
    ASSERT_TRUE (testaudio::writeAudio (longer, testaudio::sine (2, 12000, 44100.0, 220.0, 0.5f), 44100.0, 16));
    const auto load = [&] (const juce::File& f)
    {
        s.openSourceFile (f);
        return pumpUntil ([&] { return ! s.isBusy() && s.processButton.isEnabled(); });
    };
    auto& metering = s.realTimeDisplay->metering;
    const auto measured = [&] { return metering.rmsValue.load() > Components::Modules::MeteringDisplay::noValue; };

    ASSERT_TRUE (load (first));
    struct Case { const juce::File* next; bool selectionKept; };
    // same.wav has the 8660 samples of the first track, so the selected range still fits and
    // stays; longer.wav has 12000 and drops it.
    const Case cases[] = { { &same, true }, { &longer, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.next->getFileName());
        // The previous track was measured, played from its middle and had a selection.
        metering.publish (5.0f, -10.0f, -12.0f, -14.0f);
        // Sets up the traces of use. At ten samples to the pixel the drag selects 0.2 to 0.5 and
        // the press at x 300 seeks to sample 3000, within the selection.
        s.player.setSource (processor->sourceBuffer, processor->sourceSampleRate);
        s.sourceView.mouseDrag (uitest::mouseAt (s.sourceView, 173.2f, 10.0f, 433.0f, 10.0f));
        s.sourceView.mouseDown (uitest::mouseAt (s.sourceView, 300.0f, 10.0f));
        // The block counter is raised by hand, as playback would do, and the timer is called once
        // to move the playhead. It must be well away from the start, or its return to 0 would
        // prove nothing.
        s.player.playback.blockCounter += 1;
        s.timerCallback();
        ASSERT_GT (s.sourceView.playhead.getX(), 100);
        ASSERT_TRUE (measured());
        ASSERT_EQ (s.waveforms->hasSelection, 1);

        ASSERT_TRUE (load (*c.next));
        for (auto* value : { &metering.rangeValue, &metering.rmsValue, &metering.lufsValue, &metering.integratedValue })
            EXPECT_EQ (value->load(), Components::Modules::MeteringDisplay::noValue) << "the readouts show a dash again";
        EXPECT_EQ (metering.pendingUpdates.load(), 0);
        EXPECT_LE (s.sourceView.playhead.getX(), 0) << "the playhead is at the start";
        EXPECT_LE (s.processedView.playhead.getX(), 0);
        EXPECT_DOUBLE_EQ (s.player.playback.position.load(), 0.0);
        EXPECT_EQ (s.waveforms->hasSelection == 1, c.selectionKept);
        EXPECT_EQ (s.sourceView.selection.isVisible(), c.selectionKept);
        EXPECT_EQ (s.player.playback.loopSelection.load(), c.selectionKept);
    }
}

// Escape (or CANCEL) during a run: it stops quickly and the screen is as it was before PROCESS,
// with the previous master still the result to play and save.
TEST_F (RealSceneFixture, EscapeStopsARunAndKeepsThePreviousMaster)
{
    auto& s = *scene;
    controlTable.set (qualitySlot, 1.25f);   // the slowest chain
    // A minute of sound at this quality makes the run last long enough to be cancelled. The
    // previous master is a mere 1000 samples and is recognised by its pointer.
    fakeProcessedTrack (44100 * 60, 1000);
    processor->sourceSampleRate = 44100.0;
    processor->processedSampleRate = 44100.0;
    processor->numChannels = 2;
    processor->numSamples = 44100 * 60;
    processor->nearPeakLevel = 0.5f;
    processor->normaliseGain = 1.0f;
    s.sourceView.drawingState = View::shown;
    s.processedView.drawingState = View::shown;
    pump (120);   // the timer takes the views as drawn
    // The chosen rate differs from the previous master's 44.1 kHz. PROCESS sets the new rate at
    // the start, so the check at the end shows that cancelling puts the old one back.
    s.sampleRateBox.setSelectedId (2, juce::dontSendNotification);   // 48 kHz for this run
    const auto previous = processor->processedBuffer;

    s.processClicked();
    ASSERT_TRUE (answerAlert ("Process entire track!", "OK"));
    ASSERT_TRUE (s.isBusy());
    EXPECT_TRUE (s.processingScene->isVisible());
    EXPECT_FALSE (s.saveButton.isEnabled());
    // Waits until the run is under way, so that Escape meets a working chain and not a start that
    // has done nothing yet.
    ASSERT_TRUE (pumpUntil ([&] { return processor->getStageIndex() >= 3; }, 20000));

    press (juce::KeyPress::escapeKey);
    const auto asked = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (s.processingScene->cancelButton.isEnabled()) << "the screen says it is stopping";
    ASSERT_TRUE (pumpUntil ([&] { return ! s.isBusy() && ! s.processingScene->isVisible(); }, 5000));
    // The wait has a wider limit than the demand, so a slow stop fails here with its time shown
    // and not as a bare timeout; the stop has to take less than 1000 ms.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - asked, 1000.0);

    EXPECT_EQ (processor->processedBuffer, previous);
    EXPECT_EQ (s.processedView.buffer, previous) << "no half-processed result is drawn";
    EXPECT_EQ (processor->state.load(), (int) processedState);
    EXPECT_DOUBLE_EQ (processor->processedSampleRate, 44100.0) << "the previous master's rate";
    EXPECT_TRUE (s.saveButton.isEnabled());
    EXPECT_TRUE (s.processButton.isEnabled());
    EXPECT_EQ (message(), "CANCELLED");

    // The CANCEL button does the same.
    s.processClicked();
    ASSERT_TRUE (answerAlert ("Process entire track!", "OK"));
    ASSERT_TRUE (pumpUntil ([&] { return processor->getStageIndex() >= 3; }, 20000));
    s.processingScene->cancelButton.mouseDown (uitest::mouseAt (s.processingScene->cancelButton, 5.0f, 5.0f));
    ASSERT_TRUE (pumpUntil ([&] { return ! s.isBusy() && ! s.processingScene->isVisible(); }, 5000));
    EXPECT_EQ (processor->processedBuffer, previous);
}

// A preset may ask for more quality than the knob's Best (2048 taps): the run gets it, the knob
// shows Best, and turning the knob takes the knob's value again.
TEST_F (SceneFixture, PresetQualityPastTheKnobsEndHoldsUntilTheKnobTurns)
{
    Preset fine = processor->presets[0];
    fine.name = "Finest";
    // Past 1, the end of the knob's range, so the knob can't show this value.
    fine.controls[qualitySlot] = 1.25f;
    processor->presets.push_back (fine);
    const int id = (int) processor->presets.size();

    scene->applyPreset (id);
    // The table keeps what the preset asks for while the knob stops at 1. If the scene copied the
    // knob back into the table, the run would lose the extra quality.
    EXPECT_EQ (controlTable.get (qualitySlot), 1.25f);
    EXPECT_EQ (scene->qualityKnob.normalisedValue, 1.0f);
    EXPECT_EQ (mapControls (controlTable.snapshot(), offlineTuning).taps, 2048);

    scene->qualityKnob.normalisedValue = 0.75f;
    scene->knobValueChanged (&scene->qualityKnob);
    EXPECT_EQ (controlTable.get (qualitySlot), 0.75f);

    scene->applyPreset (1);
    // First's quality is 0.5, which the knob can show, so nothing of the earlier 1.25 or of the
    // turned 0.75 may be left.
    EXPECT_EQ (controlTable.get (qualitySlot), processor->presets[0].controls[qualitySlot]);
}
