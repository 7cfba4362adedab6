/*
 * A combo box and a typed entry both end in comboBoxChanged, which parses the box's text, stores
 * the target and reports it. The list choices go through the same parser as typed text, so what
 * textFor writes must be readable by parse. The stored target is the reference: show() rewrites
 * the box from it after a change or a refusal. The drive label belongs to the last run and is
 * cleared as soon as the target differs.
 */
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
    // Added hidden; showDrive makes it visible once there is a drive to show.
    addChildComponent (driveLabel);

    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff000000));
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff000000));
    box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffffffff));
    box.setColour (juce::ComboBox::buttonColourId, juce::Colour (0xff000000));
    box.setEditableText (false);
    box.addItem (textFor (std::nullopt), 1);
    // Id 1 is "Off" and 0 means no selection in JUCE, so the choices start at 2: -14 at index 2
    // gets id 4. The ids must stay below otherValueId.
    for (int i = 0; i < (int) std::size (choices); ++i)
        box.addItem (textFor (choices[i]), i + 2);
    box.addSeparator();
    box.addItem (juce::String::fromUTF8 ("Other value\xe2\x80\xa6"), otherValueId);
    // A key listener is asked before the box handles the key itself, so a digit can open the
    // editor.
    box.addKeyListener (this);
    box.setTooltip ("Integrated loudness of the master: choose one, or type a value from -30 to -6 LUFS (Other value, or a digit)");
    box.addListener (this);
    addAndMakeVisible (box);
    show();
}

LoudnessTargetBox::~LoudnessTargetBox()
{
    box.removeKeyListener (this);
    box.removeListener (this);
}

juce::Label* LoudnessTargetBox::textLabel() const
{
    // ComboBox gives no access to its inner label, so it is looked up among the children; callers
    // must cope with null.
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

juce::TextEditor* LoudnessTargetBox::valueEditor() const
{
    auto* label = textLabel();
    return label != nullptr ? label->getCurrentTextEditor() : nullptr;
}

void LoudnessTargetBox::typeValue (const juce::String& typed)
{
    auto* label = textLabel();
    if (label == nullptr)
        return;
    // The box's own label edits the text; its change reaches comboBoxChanged like a typed entry.
    label->showEditor();
    if (auto* editor = label->getCurrentTextEditor())
    {
        // With everything selected, the inserted character replaces the old text instead of
        // joining it.
        editor->selectAll();
        if (typed.isNotEmpty())
            editor->insertTextAtCaret (typed);
    }
}

bool LoudnessTargetBox::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return typeKey (key);
}

bool LoudnessTargetBox::typeKey (const juce::KeyPress& key)
{
    const auto c = key.getTextCharacter();
    // Command and Alt combinations are passed on so that shortcuts keep working.
    if (key.getModifiers().isCommandDown() || key.getModifiers().isAltDown() || ! juce::String ("0123456789-+.").containsChar (c))
        return false;
    typeValue (juce::String::charToString (c));
    return true;
}

juce::String LoudnessTargetBox::textFor (std::optional<float> lufs)
{
    if (! lufs)
        return "Off";
    // Whole values without decimals, others with one.
    const float rounded = std::round (*lufs * 10.0f) / 10.0f;
    // For example, -10.46 rounds to -10.5 and gives "-10.5 LUFS", while -14.04 rounds to -14 and
    // gives "-14 LUFS".
    return (rounded == std::round (rounded) ? juce::String ((int) rounded) : juce::String (rounded, 1)) + " LUFS";
}

std::optional<std::optional<float>> LoudnessTargetBox::parse (const juce::String& text)
{
    auto t = text.trim();
    // std::in_place fills the outer optional with an empty inner one. Returning plain std::nullopt
    // would leave the outer one empty, which callers take as a refusal.
    if (t.equalsIgnoreCase ("off"))
        return std::optional<std::optional<float>> (std::in_place); // a valid entry: no target
    if (t.endsWithIgnoreCase ("lufs"))
        t = t.dropLastCharacters (4).trim();
    // getDoubleValue yields 0 for text without a number and ignores what follows one, so foreign
    // characters are turned away beforehand. This also excludes exponents and the decimal comma.
    if (t.isEmpty() || ! t.containsOnly ("0123456789.-+"))
        return std::nullopt;
    const double value = t.getDoubleValue();
    if (! LoudnessTargetSearch::isValidTarget (value))
        return std::nullopt;
    return std::optional<float> ((float) value);
}

void LoudnessTargetBox::setTarget (std::optional<float> lufs)
{
    // Compared before target is overwritten; setting the same target again keeps the drive on
    // show.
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
    // A drive of 6.24 gives "drive 6.2"; 0.04 rounds to 0 and gives "no drive".
    return tenths > 0.0f ? "drive " + juce::String (tenths, 1) : juce::String ("no drive");
}

void LoudnessTargetBox::showDrive (std::optional<float> driveDb)
{
    driveLabel.setText (driveText (driveDb), juce::dontSendNotification);
    driveLabel.setVisible (driveDb.has_value());
    // Changing a child's visibility does not lay out the parent, so the column is divided again
    // here.
    resized();
}

void LoudnessTargetBox::show()
{
    // Without dontSendNotification this would come back through comboBoxChanged.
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
    if (box.getSelectedId() == otherValueId)
    {
        // Choosing the item has put its caption in the box. Restoring the target first lets the
        // editor open on the real value, and lets the item count as a new choice next time.
        show();
        typeValue();
        return;
    }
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
    // Brings typed text into the standard form, so "-14" becomes "-14 LUFS".
    show();
    if (onChange)
        onChange (target);
}
