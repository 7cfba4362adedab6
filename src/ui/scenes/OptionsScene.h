#pragma once

#include "ui/dialogs/DesktopOpener.h"
#include "engine/IProcessor.h"
#include "ui/widgets/TbCloseButton.h"
#include "ui/widgets/TbKnob.h"
#include "ui/widgets/TbKnobLabel.h"
#include "ui/widgets/VxComponent.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AudioEngine;
class UserFeedbackComponent;

// The options screen over the main screen: the mono-bass frequency and loudness release
// knobs with their explanations, the output device selector and a link to the documentation.
// It closes on its close button or a click on its background. [message thread]
class OptionsScene : public juce::Component,
                     public TbKnobListener,
                     public TbCloseButtonListener
{
public:
    OptionsScene();
    ~OptionsScene() override;

    // Keeps the engine and adds the device selector on its device manager; no selector
    // without an engine.
    void addAudioSelector (std::shared_ptr<AudioEngine> engineToUse);
    // Adds the device selector on the given manager, which must outlive this screen.
    void addAudioSelector (juce::AudioDeviceManager& deviceManager);

    void knobValueChanged (TbKnob* knob) override;
    void closeButtonPressed (TbCloseButton* button) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    // Shown: the switches show what is kept now (the PROCESS box may have changed it).
    void visibilityChanged() override;
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}

    // The program's README: looked for beside the executable and up to two folders above it,
    // and in share/doc/tamberlo of an installed tree. A non-existent file when there is none.
    static juce::File findDocumentation (const juce::File& executable);

    juce::Colour backgroundColour { 0xff272b2e };
    // Declared before the selector, which uses its device manager until it is destroyed.
    std::shared_ptr<AudioEngine> engine;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;
    TbKnob monoBassKnob { 1.0f };
    TbKnobLabel monoBassLabel;
    juce::Label monoBassText;
    TbKnob releaseKnob { 1.0f };
    TbKnobLabel releaseLabel;
    juce::Label releaseText;
    TbCloseButton closeButton;
    juce::Component logoBox;
    std::unique_ptr<juce::Drawable> logo;
    juce::HyperlinkButton documentationLink;
    // Whether PROCESS asks before it starts, and the size of the whole window (100 to 200 %);
    // both kept between runs.
    juce::ToggleButton askBeforeProcess { "Ask before PROCESS" };
    juce::Label uiSizeLabel;
    juce::ComboBox uiSizeBox;
    static constexpr int uiSizes[] = { 100, 125, 150, 175, 200 };
    // The user chose another UI size (percent); the application applies it.
    std::function<void (int)> onUiSizeChanged;
    DesktopOpener opener;

    // Set by the main scene: where knob values are shown, the meter to redraw on closing and
    // the processor that follows the knobs.
    UserFeedbackComponent* feedback = nullptr;
    Components::VxComponent* masterMeter = nullptr;
    std::shared_ptr<IProcessor> processor;
    // After a knob here changed the control table (the main scene's undo hears of it).
    std::function<void (TbKnob&)> onControlChanged;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionsScene)
};
