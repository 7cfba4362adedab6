#pragma once

#include "engine/AudioEngine.h"
#include "engine/IProcessor.h"
#include "ui/scenes/MainScene.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

// The window's content: owns the main scene, the processor and the audio engine, wires them
// together at start and stops the sound device first at the end. The content stays 1040 x 540.
class MainComponent : public juce::AudioAppComponent
{
public:
    static constexpr int contentWidth = 1040;
    static constexpr int contentHeight = 540;

    MainComponent();
    // The device stops before anything it could call back into is released.
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill) override;

    // A file named on the command line: opened as the browse button would open it.
    void openFileAtStart (const juce::File& file);
    const juce::File& getFileToOpen() const noexcept { return fileToOpen; }

    std::shared_ptr<IProcessor> getProcessor() const { return processor; }
    std::shared_ptr<AudioEngine> getEngine() const { return engine; }
    MainScene* getMainScene() const noexcept { return mainScene.get(); }

private:
    std::unique_ptr<MainScene> mainScene;
    std::shared_ptr<IProcessor> processor;
    std::shared_ptr<AudioEngine> engine;
    juce::File fileToOpen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
