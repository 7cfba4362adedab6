#include "ui/widgets/LoudnessTargetBox.h"

#include "processor/LoudnessTargetSearch.h"

#include <cmath>

LoudnessTargetBox::LoudnessTargetBox()
{
    label.setText ("TARGET", juce::dontSendNotification);
    label.setFont (juce::Font (11.0f));
    label.setEditable (false, false, false);
    addAndMakeVisible (label);

    driveLabel.setFont (juce::Font (9.0f));
    driveLabel.setEditable (false, false, false);
    driveLabel.setColour (juce::Label::textColourId, label.findColour (juce::Label::textColourId));
    driveLabel.setTooltip ("Drive into the loudness limiter the last run chose for its target");
    addChildComponent (driveLabel);

    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff000000));
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff000000));
    box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffffffff));
    box.setColour (juce::ComboBox::buttonColourId, juce::Colour (0xff000000));
    box.setEditableText (true);
    box.addItem (textFor (std::nullopt), 1);
    for (int i = 0; i < (int) std::size (choices); ++i)
        box.addItem (textFor (choices[i]), i + 2);
    box.setTooltip ("Integrated loudness of the master: choose one or type a value from -30 to -6 LUFS");
    box.addListener (this);
    addAndMakeVisible (box);
    show();
}

LoudnessTargetBox::~LoudnessTargetBox()
{
    box.removeListener (this);
}

juce::String LoudnessTargetBox::textFor (std::optional<float> lufs)
{
    if (! lufs)
        return "Off";
    // Whole values without decimals, others with one.
    const float rounded = std::round (*lufs * 10.0f) / 10.0f;
    return (rounded == std::round (rounded) ? juce::String ((int) rounded) : juce::String (rounded, 1)) + " LUFS";
}

std::optional<std::optional<float>> LoudnessTargetBox::parse (const juce::String& text)
{
    auto t = text.trim();
    if (t.equalsIgnoreCase ("off"))
        return std::optional<std::optional<float>> (std::in_place); // a valid entry: no target
    if (t.endsWithIgnoreCase ("lufs"))
        t = t.dropLastCharacters (4).trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789.-+"))
        return std::nullopt;
    const double value = t.getDoubleValue();
    if (! LoudnessTargetSearch::isValidTarget (value))
        return std::nullopt;
    return std::optional<float> ((float) value);
}

void LoudnessTargetBox::setTarget (std::optional<float> lufs)
{
    if (lufs != target)
        showDrive (std::nullopt);
    target = lufs;
    show();
}

juce::String LoudnessTargetBox::driveText (std::optional<float> driveDb)
{
    if (! driveDb)
        return {};
    // Tenths, as the knobs show decibels; a drive that rounds to nothing is none.
    const float tenths = std::round (*driveDb * 10.0f) / 10.0f;
    return tenths > 0.0f ? "drive " + juce::String (tenths, 1) : juce::String ("no drive");
}

void LoudnessTargetBox::showDrive (std::optional<float> driveDb)
{
    driveLabel.setText (driveText (driveDb), juce::dontSendNotification);
    driveLabel.setVisible (driveDb.has_value());
    resized();
}

void LoudnessTargetBox::show()
{
    box.setText (textFor (target), juce::dontSendNotification);
}

void LoudnessTargetBox::resized()
{
    auto r = getLocalBounds();
    auto column = r.removeFromLeft (50);
    // With a drive to show, TARGET moves up and the drive sits under it.
    if (driveLabel.isVisible())
        driveLabel.setBounds (column.removeFromBottom (column.getHeight() * 2 / 5));
    label.setBounds (column);
    box.setBounds (r);
}

void LoudnessTargetBox::comboBoxChanged (juce::ComboBox*)
{
    const auto text = box.getText();
    const auto parsed = parse (text);
    if (! parsed)
    {
        show();
        if (onBadInput)
            onBadInput (text);
        return;
    }
    if (*parsed != target)
        showDrive (std::nullopt);
    target = *parsed;
    show();
    if (onChange)
        onChange (target);
}
