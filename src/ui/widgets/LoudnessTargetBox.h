#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// The target-loudness choice: "Off" (the loudness knob sets the drive), the usual release and
// broadcast targets, or any value from -30 to -6 LUFS typed into the box. A click anywhere on the
// box opens the list (an editable box of JUCE's opens it only from its arrow and starts editing
// from its text); a value is typed after "Other value..." in the list or by typing a digit or a
// sign while the box has the keys. [message thread]
class LoudnessTargetBox : public juce::Component,
                          private juce::ComboBox::Listener,
                          private juce::KeyListener
{
public:
    LoudnessTargetBox();
    ~LoudnessTargetBox() override;

    // Shows a target without reporting it (a preset being applied).
    void setTarget (std::optional<float> lufs);
    std::optional<float> getTarget() const { return target; }

    // The box's text for a target: "Off" or "-14 LUFS".
    static juce::String textFor (std::optional<float> lufs);
    // What a text means: none for "Off", a target for a number in range (with or without
    // "LUFS"); an empty outer value for anything else.
    static std::optional<std::optional<float>> parse (const juce::String& text);

    // The drive the last run chose for its target, shown under TARGET; none: that run had no
    // target. A new target clears it, since it belongs to the old one.
    void showDrive (std::optional<float> driveDb);
    // "drive 6.2", "no drive" (the master was only turned down), or nothing.
    static juce::String driveText (std::optional<float> driveDb);

    void resized() override;

    // A target the user chose or typed.
    std::function<void (std::optional<float>)> onChange;
    // Typed text that is no target; the box shows the previous target again.
    std::function<void (const juce::String&)> onBadInput;

    juce::Label label, driveLabel;
    juce::ComboBox box;

    static constexpr float choices[] = { -9.0f, -11.0f, -14.0f, -16.0f, -18.0f, -23.0f };
    // The list's last item: type a value of one's own.
    static constexpr int otherValueId = 100;

    // Opens the box's text for typing, its whole text selected; typed: what the typing starts with.
    void typeValue (const juce::String& typed = {});
    // The text editor open on the box, if any.
    juce::TextEditor* valueEditor() const;
    // A key pressed while the box has the keys: a digit, sign or point starts typing a value
    // with it (true); any other key is left to the box (false).
    bool typeKey (const juce::KeyPress& key);

private:
    void comboBoxChanged (juce::ComboBox*) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    juce::Label* textLabel() const;
    void show();

    std::optional<float> target;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessTargetBox)
};
