/*
 * Asks for a name and stores the current control positions as a preset under it. An accepted edit
 * of the label reaches savePreset, which builds the preset and looks for a clash. A new name goes
 * straight to storePreset, the name of a user preset goes there after a confirmation, and a
 * protected name sends the user back to the field. storePreset changes the processor's list, saves
 * it, tells the owner where the preset ended up and closes the dialog.
 */
#include "ui/dialogs/InputDialogComponent.h"

#include "base/ControlTable.h"
#include "base/Version.h"
#include "presets/PresetStore.h"

#include <iostream>

InputDialogComponent::InputDialogComponent()
{
    // A single click opens the editor, and losing the focus discards the typed text, so a click
    // elsewhere does not trigger a save.
    nameLabel.setEditable (true, false, true);
    nameLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xffeeeeee));
    nameLabel.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xffffffff));
    nameLabel.setColour (juce::Label::textColourId, juce::Colour (0xff000000));
    nameLabel.setColour (juce::Label::textWhenEditingColourId, juce::Colour (0xff000000));
    nameLabel.setColour (juce::Label::outlineColourId, juce::Colour (0xffffffff));
    nameLabel.setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0xffffffff));
    nameLabel.addListener (this);
    addAndMakeVisible (nameLabel);

    cancelButton.setText ("CANCEL");
    cancelButton.normalFill = juce::Colour (0xff444444);
    cancelButton.borderThickness = 0.0f;
    cancelButton.listener = this;
    cancelButton.refreshColours();
    addAndMakeVisible (cancelButton);

    addKeyListener (this);
    // Open the field a moment after the window appears, so typing can start at once.
    startTimer (20);
}

InputDialogComponent::~InputDialogComponent()
{
    removeKeyListener (this);
    nameLabel.removeListener (this);
}

void InputDialogComponent::savePreset (juce::String name)
{
    // The dialog stays open after the warning, so another name can be typed.
    if (name.isEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "No preset name",
                                                "Please enter a valid preset name!");
        return;
    }

    if (processor == nullptr)
        return;

    // The knobs as the owner shows them (without an owner the control table holds the same
    // positions); the ceiling and the true-peak switch (no knob, no scale) as the table has them.
    auto knob = [this] (int slot)
    {
        return owner != nullptr && ! controlSpec (slot).ticks.empty() ? owner->getKnobValue (slot) : controlTable.get (slot);
    };

    Preset preset;
    preset.name = name;
    preset.version = applicationVersion;
    preset.isProtected = false;
    // Every slot is written, so no control in the preset is left at its default.
    for (int slot = 0; slot < numControlSlots; ++slot)
        preset.controls[(size_t) slot] = storedValue (slot, knob (slot));
    preset.targetLufs = controlTable.loudnessTarget();
    // Without an owner the match keeps the value a new Preset starts with.
    if (owner != nullptr)
        preset.match = owner->presetMatch();

    // One name, one preset: a factory name is refused, a user preset of the same name is
    // replaced only when the user says so.
    const int clash = findPresetNamed (name);
    // -1 asks storePreset to append instead of replacing an entry.
    if (clash < 0)
        return storePreset (preset, -1);

    if (processor->presets[(size_t) clash].isProtected)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Preset name taken",
                                                "\"" + processor->presets[(size_t) clash].name
                                                    + "\" is the name of a preset that comes with the program. "
                                                      "Please choose another name.");
        nameLabel.showEditor();
        return;
    }

    // The box is asynchronous, so the dialog may be gone when the answer comes; the safe pointer
    // is then null. preset and name are captured by value because savePreset has returned by then,
    // so what gets stored is the settings as they were when the question was asked.
    juce::Component::SafePointer<InputDialogComponent> safeThis (this);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace preset",
                                        "A preset named \"" + processor->presets[(size_t) clash].name
                                            + "\" exists already. Replace it with the current settings?",
                                        "Replace", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create ([safeThis, preset, name] (int result)
                                        {
                                            auto* dialog = safeThis.getComponent();
                                            if (dialog == nullptr)
                                                return;
                                            // Looked up again: the list may have changed while the box was up.
                                            const int index = dialog->findPresetNamed (name);
                                            // Result 0 is Cancel. If the preset has vanished or
                                            // become protected meanwhile, nothing is written and
                                            // the field reopens. An index of 0 or more also proves
                                            // that the processor is not null, since
                                            // findPresetNamed returns -1 without one.
                                            if (result == 0 || index < 0 || dialog->processor->presets[(size_t) index].isProtected)
                                                dialog->nameLabel.showEditor();
                                            else
                                                dialog->storePreset (preset, index);
                                        }));
}

// Outer spaces and case are ignored, so " Warm " finds "warm". The first match wins; -1 means no
// match, a blank name or no processor.
int InputDialogComponent::findPresetNamed (const juce::String& name) const
{
    const auto wanted = name.trim();
    if (wanted.isEmpty() || processor == nullptr)
        return -1;
    // The smaller of the two counts bounds the loop, so it stays inside the vector even if
    // presetCount is larger.
    const int count = juce::jmin (processor->presetCount, (int) processor->presets.size());
    for (int i = 0; i < count; ++i)
        if (processor->presets[(size_t) i].name.trim().equalsIgnoreCase (wanted))
            return i;
    return -1;
}

void InputDialogComponent::storePreset (const Preset& preset, int replacing)
{
    if (replacing < 0)
    {
        // The list and its count grow together, since the searches here stop at the smaller of
        // them.
        processor->presets.push_back (preset);
        processor->presetCount += 1;
    }
    else
        processor->presets[(size_t) replacing] = preset;

    // The save may merge in presets another instance wrote meanwhile, which moves this one:
    // the owner is told where it is in the list as saved.
    savePresetsOrTellTheUser (processor);
    if (owner != nullptr)
    {
        // The expected place, used if the search below does not find the name.
        int index = replacing < 0 ? processor->presetCount - 1 : replacing;
        // Searched from the end by exact name: if entries 3 and 7 both carried it, 7 would be
        // reported.
        for (int i = juce::jmin (processor->presetCount, (int) processor->presets.size()) - 1; i >= 0; --i)
            if (processor->presets[(size_t) i].name == preset.name)
            {
                index = i;
                break;
            }
        owner->presetAdded (index);
    }
    // The dialog closes even when the file could not be written, as the preset is already in the
    // list in memory.
    closeWindow();
}

void InputDialogComponent::savePresetsOrTellTheUser (std::shared_ptr<IProcessor> processor)
{
    const auto problem = savePresetFile (processor);
    // An empty text means the save succeeded. Otherwise its first letter is raised to open the
    // message's first sentence, and the full stop is added here.
    if (problem.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Presets not saved",
                                                problem.substring (0, 1).toUpperCase() + problem.substring (1)
                                                    + ". The presets stay as they are until the program ends, and the"
                                                      " next save that can write the file keeps them all.");
}

void InputDialogComponent::labelTextChanged (juce::Label* label)
{
    // The editor's text reaches the label only when the edit is accepted, so getText gives the
    // accepted name.
    if (label == &nameLabel)
        savePreset (nameLabel.getText());
}

void InputDialogComponent::buttonClicked (TbButton* button)
{
    if (button == &cancelButton && button->isEnabled())
    {
        closeWindow();
    }
}

bool InputDialogComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Every key stays in the box; Return is taken by the name field's editor.
    juce::ignoreUnused (key);
    // Returning true marks the key as used, which stops it from travelling on to parent
    // components.
    return true;
}

// Timers repeat until stopped, so this one ends itself after its first tick; otherwise it would
// call showEditor again every 20 ms.
void InputDialogComponent::timerCallback()
{
    nameLabel.showEditor();
    stopTimer();
}

void InputDialogComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void InputDialogComponent::resized()
{
    nameLabel.setBounds (5, 5, getWidth() - 10, 24);
    // Centres the 80-pixel button under the field. At a width of 300 the field spans 5 to 295, so
    // x is 147 - 40 = 107 and y is 5 + 24 + 5 = 34.
    cancelButton.setBounds ((nameLabel.getX() + nameLabel.getWidth()) / 2 - 40, nameLabel.getY() + nameLabel.getHeight() + 5, 80, 25);
}

void InputDialogComponent::closeWindow()
{
    // The modal state is ended on the parent, not on this component; without a parent nothing
    // happens.
    if (auto* parent = getParentComponent())
        parent->exitModalState (0);
}
