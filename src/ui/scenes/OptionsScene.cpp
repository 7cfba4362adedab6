/*
 * Builds the options screen and carries its changes to the rest of the program. The two knobs go
 * one way: a turn lands in knobValueChanged, which writes the control table, shows feedback,
 * updates the processor and then tells the onControlChanged callback. The PROCESS question and the
 * window size go another way, straight into ProgramSettings, and are read back whenever the
 * screen's visibility changes. The audio device selector is created separately by
 * addAudioSelector, so the layout has to work with and without it.
 */
#include "ui/scenes/OptionsScene.h"

#include "engine/AudioEngine.h"
#include "base/ControlTable.h"
#include "ui/dialogs/UserFeedbackComponent.h"
#include "processor/ChainSettings.h"
#include "ui/scenes/ProgramSettings.h"
#include "ui/widgets/LogoArtwork.h"

#include <iostream>

namespace
{
void setUpKnob (TbKnob& knob, int slot, TbKnobListener* listener)
{
    const auto& spec = controlSpec (slot);
    knob.name = spec.widgetName;
    knob.knobId = slot;
    knob.setRange (spec.minimum, spec.maximum, spec.step);
    knob.setValue (spec.initialPosition);
    // Copied after setRange and setValue, so it is the normalised value belonging to the initial
    // position.
    knob.startValue = knob.normalisedValue;
    // Attached last, so nothing set above can reach this listener as a user's change.
    knob.listener = listener;
}

// Finds the spec through knobId, so setUpKnob must have run on the knob first.
void setUpKnobLabel (TbKnobLabel& label, TbKnob& knob)
{
    const auto& spec = controlSpec (knob.knobId);
    label.heading = spec.heading;
    label.tickLabels = spec.ticks;
    label.tickCount = (int) label.tickLabels.size();
    label.attachToKnob (&knob);
}

void setUpText (juce::Label& label, const char* text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colour (0xffbbccdd));
    label.setJustificationType (juce::Justification::topLeft);
}
}

OptionsScene::OptionsScene()
{
    // A promise to JUCE that paint covers the whole area, which its fillAll keeps; what lies
    // behind is then not redrawn.
    setOpaque (true);

    setUpKnob (monoBassKnob, lowCutStereoSlot, this);
    monoBassKnob.setTopLeftPosition (80, 210);
    addAndMakeVisible (monoBassKnob);
    setUpKnobLabel (monoBassLabel, monoBassKnob);
    addAndMakeVisible (monoBassLabel);

    setUpText (monoBassText, "Stereo roll off frequency to center bass. Will drop 24 dB of stereo image every octave "
                             "below this frequency!");
    monoBassText.setBounds (170, 210, 220, 70);
    addAndMakeVisible (monoBassText);

    setUpKnob (releaseKnob, loudnessReleaseSlot, this);
    releaseKnob.setTopLeftPosition (80, 90);
    addAndMakeVisible (releaseKnob);
    setUpKnobLabel (releaseLabel, releaseKnob);
    addAndMakeVisible (releaseLabel);

    setUpText (releaseText, "Loudness release time in ms. Longer release times will produce a smoother sound but "
                            "will be quieter overall!");
    // No bounds here: resized() places this text.
    addAndMakeVisible (releaseText);

    closeButton.listener = this;
    addAndMakeVisible (closeButton);

    logoBox.setBounds (15, 15, 80, 80);
    // Decoration: a click on it counts as a click on the background.
    logoBox.setInterceptsMouseClicks (false, false);
    logo = createLogoDrawable (logoWithRing);
    if (logo != nullptr)
    {
        logo->setTransform (juce::AffineTransform::scale (0.15f, 0.15f));
        logoBox.addAndMakeVisible (logo.get());
    }
    addAndMakeVisible (logoBox);

    const auto readme = findDocumentation (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    documentationLink.setButtonText ("Tamberlo II documentation");
    documentationLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xffddeeff));
    if (readme.existsAsFile())
    {
        // No URL on the button: JUCE's own launch leaves its child unreaped and says nothing
        // when no program opens the file.
        documentationLink.setTooltip (readme.getFullPathName());
        // readme is captured by value because the local is gone by the time of a click.
        documentationLink.onClick = [this, readme] { opener.open (readme.getFullPathName()); };
    }
    else
    {
        // No README shipped beside this copy: nothing to open.
        documentationLink.setEnabled (false);
    }
    opener.onFailure = [] (const juce::String& reason)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Documentation", reason);
    };
    // The width of 10 is only provisional; the next call replaces it and keeps the height of 24.
    documentationLink.setBounds (630, 360, 10, 24);
    documentationLink.changeWidthToFitText();
    addAndMakeVisible (documentationLink);

    askBeforeProcess.setColour (juce::ToggleButton::textColourId, juce::Colour (0xffbbccdd));
    askBeforeProcess.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xffffffff));
    askBeforeProcess.setTooltip ("Whether PROCESS asks \"Continue?\" before it starts");
    askBeforeProcess.onClick = [this]
    {
        ProgramSettings::forProgram().setBool (ProgramSettings::confirmProcessKey, askBeforeProcess.getToggleState());
    };
    addAndMakeVisible (askBeforeProcess);

    uiSizeLabel.setText ("UI SIZE", juce::dontSendNotification);
    uiSizeLabel.setColour (juce::Label::textColourId, juce::Colour (0xffbbccdd));
    addAndMakeVisible (uiSizeLabel);
    // The percentage doubles as the item id, so getSelectedId gives the size directly, and 0 is
    // left to mean that nothing is selected.
    for (int percent : uiSizes)
        uiSizeBox.addItem (juce::String (percent) + " %", percent);
    uiSizeBox.setTooltip ("The size of the whole window, on top of the desktop's own scale");
    uiSizeBox.onChange = [this]
    {
        const int percent = uiSizeBox.getSelectedId();
        if (percent == 0)
            return;
        // Stored before the callback runs, so a callback that reads the setting finds the new
        // size.
        ProgramSettings::forProgram().setInt (ProgramSettings::uiScaleKey, percent);
        if (onUiSizeChanged)
            onUiSizeChanged (percent);
    };
    addAndMakeVisible (uiSizeBox);
    // Called by hand to fill the switch and the size box before the screen is first shown.
    visibilityChanged();
}

// Reads the settings again because the PROCESS question's own "Do not ask again" switch changes
// the same key. Without dontSendNotification, filling the widgets could trigger their handlers and
// write the values back.
void OptionsScene::visibilityChanged()
{
    auto& settings = ProgramSettings::forProgram();
    askBeforeProcess.setToggleState (settings.getBool (ProgramSettings::confirmProcessKey, true), juce::dontSendNotification);
    // Clamps, then rounds down to a step of 25 by integer division: a stored 130 gives 130 / 25 =
    // 5, so 125; 90 gives 100 and 240 gives 200.
    uiSizeBox.setSelectedId (juce::jlimit (100, 200, settings.getInt (ProgramSettings::uiScaleKey, 100)) / 25 * 25,
                             juce::dontSendNotification);
}

OptionsScene::~OptionsScene() = default;

// Looks in the executable's folder and up to two folders above it, nearest first. For
// /opt/app/bin/program these are /opt/app/bin, /opt/app and /opt. If nothing is found the result
// is an empty File, for which existsAsFile is false, and the constructor disables the link.
juce::File OptionsScene::findDocumentation (const juce::File& executable)
{
    auto folder = executable.getParentDirectory();
    for (int level = 0; level < 3; ++level)
    {
        for (const auto& candidate : { folder.getChildFile ("README.md"), folder.getChildFile ("share/doc/tamberlo/README.md") })
            if (candidate.existsAsFile())
                return candidate;

        const auto parent = folder.getParentDirectory();
        // The root is its own parent, so the climb ends there.
        if (parent == folder)
            break;
        folder = parent;
    }
    return {};
}

void OptionsScene::addAudioSelector (std::shared_ptr<AudioEngine> engineToUse)
{
    // Kept as a member because the selector works on this engine's deviceManager by reference.
    engine = std::move (engineToUse);
    if (engine != nullptr)
        return addAudioSelector (engine->deviceManager);

    resized();
}

void OptionsScene::addAudioSelector (juce::AudioDeviceManager& deviceManager)
{
    // No inputs, up to 256 outputs, no MIDI lists, channels offered as stereo pairs, advanced
    // settings in plain view.
    deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 0, 0, 0, 256, false, false,
                                                                           true, false);
    addAndMakeVisible (deviceSelector.get());
    deviceSelector->setColour (juce::Label::textColourId, juce::Colours::white);
    // The new selector has no bounds until the layout runs again.
    resized();
}

void OptionsScene::knobValueChanged (TbKnob* knob)
{
    // Past this check a knob that is not monoBassKnob must be releaseKnob, which the choice of
    // label below relies on.
    if (knob != &monoBassKnob && knob != &releaseKnob)
        return;

    // Must come before the feedback, whose text is made from a snapshot of the table.
    controlTable.set (knob->knobId, knob->normalisedValue);

    if (feedback != nullptr)
        feedback->showMessageAbout (feedbackText (knob->knobId, controlTable.snapshot()), knob == &monoBassKnob ? monoBassLabel : releaseLabel);

    // Realtime listening follows the knob at once, as it does for the main screen's knobs.
    if (processor != nullptr)
        processor->updateParameters();
    if (onControlChanged)
        onControlChanged (*knob);
}

// Also reached from MainScene::keyPressed, which passes the close button when Escape is pressed; a
// disabled screen ignores both routes.
void OptionsScene::closeButtonPressed (TbCloseButton* button)
{
    if (button == &closeButton && isEnabled())
    {
        setVisible (false);
        if (masterMeter != nullptr)
            masterMeter->dirty = 1;
    }
}

void OptionsScene::mouseDown (const juce::MouseEvent& e)
{
    // A press on a child control carries that child as eventComponent, so only the bare background
    // closes the screen.
    if (e.eventComponent == this && isEnabled())
        setVisible (false);
}

void OptionsScene::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void OptionsScene::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    releaseKnob.setTopLeftPosition (80, 90);
    releaseLabel.resized();
    releaseText.setBounds (170, 90, 220, 70);
    askBeforeProcess.setBounds (80, 330, 280, 24);
    uiSizeLabel.setBounds (80, 370, 70, 24);
    uiSizeBox.setBounds (150, 370, 100, 24);
    closeButton.setBounds (w - 52, 20, 32, 32);

    // Right half of the screen: at 1000 by 600 it starts at x = 500 and is 460 wide and 400 high.
    // jmax stops the size going negative when the screen is narrower than 80 or lower than 200.
    if (deviceSelector != nullptr)
        deviceSelector->setBounds (w / 2, 95, juce::jmax (0, w / 2 - 40), juce::jmax (0, h - 200));
}
