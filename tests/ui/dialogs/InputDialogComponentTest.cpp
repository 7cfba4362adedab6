/*
 * Shows the preset-name dialog in a real modal window and checks what it leaves in the processor's
 * preset list, the preset file and its owner. The fixture puts known values in the global control
 * table, launches the window and waits for the text editor; the tests then type, press Cancel or
 * call the dialog directly. Windows and alerts come and go through the message loop, so a result
 * is read after pumping it. The control table and the preset folder outlive a test, which is why
 * the fixture notes their state first and restores or removes things at the end.
 */
#include "base/ControlTable.h"
#include "presets/PresetStore.h"
#include "ui/UiTestSupport.h"
#include "ui/dialogs/InputDialogComponent.h"

#include <gtest/gtest.h>

namespace
{
using uitest::pump;
using uitest::topAlert;

// Runs the message loop until done() holds or two seconds have passed.
template <typename Condition>
void pumpUntil (Condition done)
{
    // Nothing is returned, so a caller can't tell a met condition from a timeout and has to check
    // the state itself afterwards.
    uitest::pumpUntil (done, 2000);
}

// Plays the part of the scene behind the dialog: it supplies the knob values and keeps the indices
// it is told about.
struct StubOwner : InputDialogOwner
{
    // Gives neighbouring slots different values, 0.05 for slot 0 up to 0.5 for slot 9, so a preset
    // that mixes up two knobs is noticed.
    float getKnobValue (int slot) const override { return 0.05f * (float) (slot + 1); }
    void presetAdded (int index) override { added.push_back (index); }
    std::vector<int> added;
};

// The dialog shown the way the main scene shows it: content of a modal window that does not own it.
struct DialogFixture : ::testing::Test
{
    DialogFixture()
    {
        // Taken before the two set() calls below, so that the destructor puts back the values from
        // before the test.
        saved = controlTable.snapshot();
        // The ceiling and true-peak values are expected in a saved preset from this table, not
        // from the owner's knobs.
        controlTable.set (ceilingSlot, -1.25f);
        controlTable.set (truePeakSlot, 1.0f);
        // Both checks come before createDirectory(); after it the folder would seem to have been
        // there already and would never be removed.
        presetFolderExisted = getPresetFolder().isDirectory();
        presetFileExisted = getPresetFile().existsAsFile();
        getPresetFolder().createDirectory();   // made at start-up by the program
        open();
    }

    ~DialogFixture() override
    {
        close();
        controlTable.setAll (saved);
        // The file is handled apart from the folder, because the folder may have existed without
        // it.
        if (! presetFileExisted)
            getPresetFile().deleteFile();
        if (! presetFolderExisted)
            getPresetFolder().deleteRecursively();
    }

    void open()
    {
        // open() also runs in the middle of a test, after close(), so indices from the previous
        // round must not remain.
        owner.added.clear();
        processor = std::make_shared<IProcessor>();
        Preset factory;
        factory.name = "Factory";
        factory.isProtected = true;
        // Two protected presets take indices 0 and 1, so the first one a test adds lands at index
        // 2. The list and presetCount are separate and must agree.
        processor->presets = { factory, factory };
        processor->presetCount = 2;

        dialog = std::make_unique<InputDialogComponent>();
        dialog->owner = &owner;
        dialog->processor = processor;
        dialog->setBounds (0, 20, 300, 65);

        juce::DialogWindow::LaunchOptions options;
        // The window only borrows the dialog. The fixture's unique_ptr keeps it alive, so it can
        // still be inspected once the window has gone.
        options.content.setNonOwned (dialog.get());
        options.dialogTitle = "Save Preset Name";
        options.dialogBackgroundColour = juce::Colour (0xff000000);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = false;
        options.resizable = false;
        // A window launched this way deletes itself when its modal state ends, which turns the
        // SafePointer null.
        window = options.launchAsync();
        pumpUntil ([this] { return dialog->nameLabel.getCurrentTextEditor() != nullptr; });
    }

    void close()
    {
        // Alerts lie above the dialog, so they are dismissed first, one after another, until none
        // is left.
        while (auto* alert = topAlert())
        {
            alert->exitModalState (0);
            // The old pointer is only compared here, not followed, since the alert may already be
            // deleted.
            pumpUntil ([alert] { return topAlert() != alert; });
        }
        if (window != nullptr)
        {
            window->exitModalState (0);
            pumpUntil ([this] { return window == nullptr; });
        }
        // Removes a window that outlasted the wait; if it has gone, the pointer is null and delete
        // does nothing. It has to come before dialog.reset(), as the window still refers to its
        // content.
        delete window.getComponent();
        dialog.reset();
    }

    // Enters text as a user would and presses Return. With closes set it waits for the window to
    // vanish; otherwise it pumps for a fixed time, so that an unwanted close would have a chance
    // to show.
    void typeAndReturn (const juce::String& text, bool closes)
    {
        auto* editor = dialog->nameLabel.getCurrentTextEditor();
        // A failed ASSERT leaves this helper but not the calling test, which carries on with its
        // own checks.
        ASSERT_NE (editor, nullptr);
        editor->setText (text, true);
        // The editor isn't used after this call, because handling Return can close the field and
        // delete it.
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        if (closes)
            pumpUntil ([this] { return window == nullptr; });
        else
            pump (100);
    }

    std::array<float, numControlSlots> saved {};
    bool presetFileExisted = false, presetFolderExisted = false;
    std::shared_ptr<IProcessor> processor;
    StubOwner owner;
    std::unique_ptr<InputDialogComponent> dialog;
    // Becomes null when the window is deleted; the tests read that as "the dialog has closed".
    juce::Component::SafePointer<juce::DialogWindow> window;
};
}

TEST_F (DialogFixture, LaysOutTheFieldAndCancel)
{
    // 290 is the dialog's width of 300 less 5 pixels at either side.
    EXPECT_EQ (dialog->nameLabel.getBounds(), juce::Rectangle<int> (5, 5, 290, 24));
    EXPECT_EQ (dialog->cancelButton.getBounds(), juce::Rectangle<int> (107, 34, 80, 25));
    EXPECT_EQ (dialog->cancelButton.caption, "CANCEL");
    EXPECT_EQ (dialog->cancelButton.currentFill.getARGB(), 0xff444444u);
    EXPECT_EQ (dialog->cancelButton.borderThickness, 0.0f);
}

TEST_F (DialogFixture, SavesTheTypedNameWithTheCurrentControlsAndCloses)
{
    for (const juce::String name : { "Warm master", " " })   // one space is a name
    {
        SCOPED_TRACE (name);
        // Reopening builds a new processor with two presets, so both names start from the same
        // list and end at index 2.
        close();
        open();
        ASSERT_NE (window, nullptr);
        ASSERT_NE (dialog->nameLabel.getCurrentTextEditor(), nullptr) << "the field opens by itself";
        typeAndReturn (name, true);

        ASSERT_EQ (processor->presets.size(), 3u);
        EXPECT_EQ (processor->presetCount, 3);
        EXPECT_EQ (owner.added, std::vector<int> { 2 });
        EXPECT_EQ (window, nullptr) << "the window closes";
        EXPECT_TRUE (getPresetFile().loadFileAsString().contains ("<name>" + name + "</name>")) << "the file is rewritten";

        const auto& p = processor->presets.back();
        EXPECT_EQ (p.name, name);
        EXPECT_EQ (p.version, "2.1.0");
        EXPECT_FALSE (p.isProtected);
        // Lists the preset's controls in the order of the owner's slot numbers, so position 3,
        // claritySlot, must hold 0.05 * 4 = 0.2.
        const float knobs[] = { p.controls[lowCutSlot], p.controls[lowGainSlot], p.controls[bodyGainSlot], p.controls[claritySlot], p.controls[brightnessSlot],
                                p.controls[loudnessSlot], p.controls[compressionSlot], p.controls[qualitySlot], p.controls[lowCutStereoSlot], p.controls[loudnessReleaseSlot] };
        for (int slot = 0; slot < 10; ++slot)
            EXPECT_FLOAT_EQ (knobs[slot], 0.05f * (float) (slot + 1)) << "slot " << slot;
        EXPECT_FLOAT_EQ (p.controls[ceilingSlot], -1.25f);
        EXPECT_TRUE (p.controls[truePeakSlot]);
    }
}

TEST_F (DialogFixture, ReturnOnTheStillEmptyFieldDoesNothing)
{
    // Return on an empty field ends quietly, with no alert, unlike a direct savePreset() call with
    // an empty name in the next test.
    typeAndReturn ({}, false);
    EXPECT_EQ (processor->presets.size(), 2u);
    EXPECT_TRUE (owner.added.empty());
    EXPECT_EQ (topAlert(), nullptr);
    EXPECT_NE (window, nullptr);
}

TEST_F (DialogFixture, AnEmptyNameIsRefusedWithAWarningAndTheDialogStays)
{
    // Called directly because Return on the untouched field raises no warning. The alert is left
    // open here and dismissed by the fixture's close().
    dialog->savePreset ({});
    pumpUntil ([] { return topAlert() != nullptr; });
    auto* alert = topAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "No preset name");
    EXPECT_EQ (processor->presets.size(), 2u);
    EXPECT_EQ (processor->presetCount, 2);
    EXPECT_NE (window, nullptr);
}

TEST_F (DialogFixture, CancelClosesWithoutTouchingThePresets)
{
    // Discards the open editor first, so that nothing but the button press can act on the dialog.
    dialog->nameLabel.hideEditor (true);
    dialog->cancelButton.mouseDown (uitest::mouseAt (dialog->cancelButton, 5, 5));
    pumpUntil ([this] { return window == nullptr; });
    EXPECT_EQ (window, nullptr);
    EXPECT_EQ (processor->presets.size(), 2u);
    EXPECT_EQ (processor->presetCount, 2);
    EXPECT_TRUE (owner.added.empty());
}

// Keys stay in the box, and nothing is written to standard output for them.
TEST_F (DialogFixture, SwallowsEveryKeyQuietly)
{
    // Escape matters here, because the window was launched with Escape as a close key. Returning
    // true marks a key as used, so JUCE passes it no further.
    const juce::KeyPress keys[] = {
        juce::KeyPress (juce::KeyPress::returnKey),
        juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0),
        juce::KeyPress ('a'),
        juce::KeyPress (juce::KeyPress::escapeKey),
    };
    for (const auto& key : keys)
    {
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE (dialog->keyPressed (key, dialog.get()));
        EXPECT_EQ (::testing::internal::GetCapturedStdout(), "") << key.getTextDescription();
    }
}

// A factory preset's name is refused; a user preset's name replaces it, after asking.
TEST_F (DialogFixture, NameClashesAreRefusedOrReplaceAfterAsking)
{
    // box is the title of the alert to expect and answer the button to press in it, both null when
    // no alert is due. count is the number of presets afterwards, and replaced the index that is
    // overwritten, or -1.
    struct Case { const char* typed; const char* box; const char* answer; bool closes; size_t count; int replaced; };
    // "MINE" matches "Mine" whatever the case, so after Replace the count stays 3 and index 2
    // takes the typed spelling. "Other" matches nothing and is appended, which makes 4.
    const Case cases[] = {
        { "Factory", "Preset name taken", "OK", false, 3, -1 },
        { " factory ", "Preset name taken", "OK", false, 3, -1 },   // case and outer spaces do not matter
        { "Mine", "Replace preset", "Cancel", false, 3, -1 },
        { "MINE", "Replace preset", "Replace", true, 3, 2 },
        { "Other", nullptr, nullptr, true, 4, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        close();
        open();
        Preset mine;
        mine.name = "Mine";
        // 0.9 differs from the 0.05 the owner reports for slot 0, so this value tells whether the
        // preset was overwritten.
        mine.controls[lowCutSlot] = 0.9f;
        processor->presets.push_back (mine);
        processor->presetCount = 3;

        // false even for the rows that close, because a replacement can't close the window until
        // its alert is answered; the wait for closing follows further down.
        typeAndReturn (c.typed, false);
        if (c.box != nullptr)
        {
            pumpUntil ([] { return topAlert() != nullptr; });
            auto* alert = topAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), c.box);
            alert->triggerButtonClick (c.answer);
        }
        if (c.closes)
            pumpUntil ([this] { return window == nullptr; });
        else
            pump (100);

        EXPECT_EQ (window == nullptr, c.closes);
        // Has to stop the test on a mismatch, since the checks below index into the list.
        ASSERT_EQ (processor->presets.size(), c.count);
        EXPECT_EQ (processor->presetCount, (int) c.count);
        EXPECT_EQ (processor->presets[0].name, "Factory") << "factory presets are never replaced";
        EXPECT_TRUE (processor->presets[0].isProtected);
        // The "Other" row enters neither branch: it replaces nothing and it closes, so the counts
        // above are its check.
        if (c.replaced >= 0)
        {
            EXPECT_EQ (processor->presets[(size_t) c.replaced].name, juce::String (c.typed));
            EXPECT_FLOAT_EQ (processor->presets[(size_t) c.replaced].controls[lowCutSlot], 0.05f) << "the current settings";
            EXPECT_EQ (owner.added, std::vector<int> { c.replaced }) << "the replaced preset is selected";
            EXPECT_TRUE (getPresetFile().loadFileAsString().contains ("<name>MINE</name>"));
        }
        else if (! c.closes)
        {
            EXPECT_FLOAT_EQ (processor->presets[2].controls[lowCutSlot], 0.9f) << "the user preset is untouched";
            EXPECT_TRUE (owner.added.empty());
            // The field reopens from the box's callback; a busy machine may need more than one pass.
            pumpUntil ([this] { return dialog->nameLabel.getCurrentTextEditor() != nullptr; });
            EXPECT_NE (dialog->nameLabel.getCurrentTextEditor(), nullptr) << "the field is open for another name";
        }
    }
}
