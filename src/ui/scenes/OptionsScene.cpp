#include "ui/scenes/OptionsScene.h"

#include "engine/AudioEngine.h"
#include "engine/ControlTable.h"
#include "ui/dialogs/UserFeedbackComponent.h"
#include "ui/scenes/ValueFormat.h"
#include "ui/widgets/LogoArtwork.h"

#include <iostream>

namespace
{
void setUpKnob (TbKnob& knob, const char* name, int slot, float value, TbKnobListener* listener)
{
    knob.name = name;
    knob.knobId = slot;
    knob.setRange (0.0f, 1.0f, 0.001f);
    knob.setValue (value);
    knob.startValue = knob.normalisedValue;
    knob.listener = listener;
}

void setUpKnobLabel (TbKnobLabel& label, TbKnob& knob, const char* heading, std::vector<std::string> ticks)
{
    label.heading = heading;
    label.tickLabels = std::move (ticks);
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
    setOpaque (true);

    setUpKnob (monoBassKnob, "LFC_FREQ_STEREO", lowCutStereoSlot, 0.75f, this);
    monoBassKnob.setTopLeftPosition (80, 210);
    addAndMakeVisible (monoBassKnob);
    setUpKnobLabel (monoBassLabel, monoBassKnob, "MONO BASS FREQ", { "0hz", "50", "100", "150", "200" });
    addAndMakeVisible (monoBassLabel);

    setUpText (monoBassText, "Stereo roll off frequency to center bass. Will drop 24db of stereo image every octave "
                             "below this frequency!");
    monoBassText.setBounds (170, 210, 220, 70);
    addAndMakeVisible (monoBassText);

    setUpKnob (releaseKnob, "LOUDNESS_RELEASE", loudnessReleaseSlot, 0.5f, this);
    releaseKnob.setTopLeftPosition (80, 90);
    addAndMakeVisible (releaseKnob);
    setUpKnobLabel (releaseLabel, releaseKnob, "LOUDNESS RELEASE", { "1ms", "10ms", "20ms", "30ms", "40ms" });
    addAndMakeVisible (releaseLabel);

    setUpText (releaseText, "Loudness release time in ms. Longer release times will produce a smoother sound but "
                            "will be quieter overall!");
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
    documentationLink.setBounds (630, 360, 10, 24);
    documentationLink.changeWidthToFitText();
    addAndMakeVisible (documentationLink);
}

OptionsScene::~OptionsScene() = default;

juce::File OptionsScene::findDocumentation (const juce::File& executable)
{
    auto folder = executable.getParentDirectory();
    for (int level = 0; level < 3; ++level)
    {
        for (const auto& candidate : { folder.getChildFile ("README.md"), folder.getChildFile ("share/doc/tamberlo/README.md") })
            if (candidate.existsAsFile())
                return candidate;

        const auto parent = folder.getParentDirectory();
        if (parent == folder)
            break;
        folder = parent;
    }
    return {};
}

void OptionsScene::addAudioSelector (std::shared_ptr<AudioEngine> engineToUse)
{
    engine = std::move (engineToUse);
    if (engine != nullptr)
        return addAudioSelector (engine->deviceManager);

    std::cout << "Adding Audio Selector" << std::endl;
    resized();
}

void OptionsScene::addAudioSelector (juce::AudioDeviceManager& deviceManager)
{
    std::cout << "Adding Audio Selector" << std::endl;

    deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager, 0, 0, 0, 256, false, false,
                                                                           true, false);
    addAndMakeVisible (deviceSelector.get());
    deviceSelector->setColour (juce::Label::textColourId, juce::Colours::white);
    resized();
}

void OptionsScene::knobValueChanged (TbKnob* knob)
{
    if (knob != &monoBassKnob && knob != &releaseKnob)
        return;

    const float v = knob->normalisedValue;
    controlTable.set (knob->knobId, v);

    if (feedback != nullptr)
    {
        if (knob == &monoBassKnob)
            feedback->showMessage ("Frq: " + formatValue (v * 200.0f, 0) + "hz", 0);
        else
            feedback->showMessage ("Release: " + formatValue (v * 40.0f, 0) + "ms", 0);
    }

    // Realtime listening follows the knob at once, as it does for the main screen's knobs.
    if (processor != nullptr)
        processor->updateParameters();
}

void OptionsScene::closeButtonPressed (TbCloseButton* button)
{
    std::cout << "close button pressed" << std::endl;
    if (button == &closeButton && isEnabled())
    {
        setVisible (false);
        if (masterMeter != nullptr)
            masterMeter->dirty = 1;
    }
}

void OptionsScene::mouseDown (const juce::MouseEvent& e)
{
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
    closeButton.setBounds (w - 52, 20, 32, 32);

    if (deviceSelector != nullptr)
        deviceSelector->setBounds (w / 2, 95, juce::jmax (0, w / 2 - 40), juce::jmax (0, h - 200));
}
