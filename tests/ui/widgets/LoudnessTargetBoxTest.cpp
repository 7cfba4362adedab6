#include "ui/widgets/LoudnessTargetBox.h"

#include <gtest/gtest.h>

// What a typed or chosen text means: Off, a target in range, or nothing usable.
TEST (LoudnessTargetBox, ReadsOffTheOfferedTargetsAndTypedValues)
{
    using Target = std::optional<float>;
    const std::pair<const char*, std::optional<Target>> cases[] = {
        { "Off", Target() },          { " off ", Target() },         { "-14 LUFS", Target (-14.0f) },
        { "-23", Target (-23.0f) },   { "-12.5 lufs", Target (-12.5f) }, { "-30", Target (-30.0f) },
        { "-6", Target (-6.0f) },     { "-5.9", std::nullopt },      { "-30.1", std::nullopt },
        { "14", std::nullopt },       { "loud", std::nullopt },      { "", std::nullopt },
        { "-1e1", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (LoudnessTargetBox::parse (text), expected) << '"' << text << '"';

    // Every offered choice reads back as itself.
    for (float choice : LoudnessTargetBox::choices)
        EXPECT_EQ (LoudnessTargetBox::parse (LoudnessTargetBox::textFor (choice)), std::optional<Target> (choice));
    EXPECT_EQ (LoudnessTargetBox::textFor (std::nullopt), "Off");
    EXPECT_EQ (LoudnessTargetBox::textFor (-12.5f), "-12.5 LUFS");
}

// The drive a run chose shows under TARGET until another target makes it stale.
TEST (LoudnessTargetBox, ShowsTheRunsDriveUntilTheTargetChanges)
{
    EXPECT_EQ (LoudnessTargetBox::driveText (6.24f), "drive 6.2");
    EXPECT_EQ (LoudnessTargetBox::driveText (0.0f), "no drive");
    EXPECT_EQ (LoudnessTargetBox::driveText (0.04f), "no drive");
    EXPECT_EQ (LoudnessTargetBox::driveText (std::nullopt), "");

    LoudnessTargetBox box;
    box.setBounds (0, 0, 160, 25);
    box.setTarget (-14.0f);
    box.showDrive (6.24f);
    EXPECT_TRUE (box.driveLabel.isVisible());
    EXPECT_EQ (box.driveLabel.getText(), "drive 6.2");
    EXPECT_TRUE (box.label.getBounds().getBottom() <= box.driveLabel.getY());

    box.setTarget (-14.0f); // the same target, from a preset: the drive still holds
    EXPECT_TRUE (box.driveLabel.isVisible());
    box.box.setText ("-11", juce::sendNotificationSync);
    EXPECT_FALSE (box.driveLabel.isVisible());

    box.showDrive (std::nullopt); // a run without a target
    EXPECT_FALSE (box.driveLabel.isVisible());
}

// A value of one's own: "Other value..." in the list, or a digit or sign typed while the box has
// the keys, opens the box's text for typing; Return sets the target, Escape leaves it.
TEST (LoudnessTargetBox, OtherValueAndTypedDigitsOpenTheTextForTyping)
{
    LoudnessTargetBox box;
    box.setBounds (0, 0, 160, 25);
    std::vector<std::optional<float>> changes;
    box.onChange = [&changes] (std::optional<float> lufs) { changes.push_back (lufs); };
    box.setTarget (-14.0f);

    box.box.setSelectedId (LoudnessTargetBox::otherValueId, juce::sendNotificationSync);
    auto* editor = box.valueEditor();
    ASSERT_NE (editor, nullptr) << "Other value opens the text";
    EXPECT_EQ (box.box.getText(), "-14 LUFS") << "the list's item is not taken as a value";
    EXPECT_EQ (editor->getHighlightedText(), "-14 LUFS");
    editor->setText ("-12.5", false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (box.valueEditor(), nullptr);
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes.back(), std::optional<float> (-12.5f));
    EXPECT_EQ (box.box.getText(), "-12.5 LUFS");

    // A typed sign starts the text with it; Escape leaves the target as it was.
    EXPECT_TRUE (box.typeKey (juce::KeyPress ('-', {}, '-')));
    editor = box.valueEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "-");
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (changes.size(), 1u);
    EXPECT_EQ (box.getTarget(), std::optional<float> (-12.5f));

    // Other keys are not taken.
    EXPECT_FALSE (box.typeKey (juce::KeyPress ('a', {}, 'a')));
    EXPECT_FALSE (box.typeKey (juce::KeyPress ('1', juce::ModifierKeys::ctrlModifier, '1')));
    EXPECT_EQ (box.valueEditor(), nullptr);
}
