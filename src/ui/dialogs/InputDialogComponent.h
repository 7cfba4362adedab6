#pragma once

#include "base/Preset.h"
#include "engine/IProcessor.h"
#include "ui/widgets/TbButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

// What the preset-name dialog needs from the screen that opens it (the main scene).
class InputDialogOwner
{
public:
    virtual ~InputDialogOwner() = default;
    // normalisedValue of the knob that writes control slot 0..9 (lowCut .. loudnessRelease).
    virtual float getKnobValue (int slot) const = 0;
    // A preset was appended at index; the owner selects it at its next refresh.
    virtual void presetAdded (int index) = 0;
    // The match to a reference a new preset keeps; none by default.
    virtual std::optional<PresetMatch> presetMatch() const { return std::nullopt; }
};

// Content of the modal "Save Preset Name" window: a name field that opens for typing at once,
// and CANCEL. Return in the field saves the current controls as a user preset; the name of a
// factory preset is refused, that of a user preset replaces it after a question. [message thread]
class InputDialogComponent : public juce::Component,
                             public TbButtonListener,
                             public juce::Label::Listener,
                             public juce::KeyListener,
                             public juce::Timer
{
public:
    InputDialogComponent();
    ~InputDialogComponent() override;

    void savePreset (juce::String name);

    // Writes the preset file; when it cannot be written a message box says why. The list in
    // memory stays whole either way, and the next save that can write keeps all of it.
    static void savePresetsOrTellTheUser (std::shared_ptr<IProcessor> processor);

    void labelTextChanged (juce::Label* label) override;
    void buttonClicked (TbButton* button) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Colour backgroundColour { 0xff000000 };
    juce::Label nameLabel;
    TbButton cancelButton;
    InputDialogOwner* owner = nullptr;
    std::shared_ptr<IProcessor> processor;

    // Index of the preset whose name equals name (ignoring case and outer spaces), or -1.
    int findPresetNamed (const juce::String& name) const;

private:
    // Appends preset, or puts it in place of entry replacing; writes the file and closes.
    void storePreset (const Preset& preset, int replacing);
    // Closes the window showing this dialog.
    void closeWindow();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputDialogComponent)
};
