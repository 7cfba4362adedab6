#pragma once

#include "engine/IProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

// The window's content: owns the processor, and keeps the content at 1040 x 540.
class MainComponent : public juce::AudioAppComponent
{
public:
    static constexpr int contentWidth = 1040;
    static constexpr int contentHeight = 540;

    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill) override;

    // A file named on the command line, opened once the scene can load it.
    void openFileAtStart (const juce::File& file);
    const juce::File& getFileToOpen() const noexcept { return fileToOpen; }

    std::shared_ptr<IProcessor> getProcessor() const { return processor; }

private:
    std::shared_ptr<IProcessor> processor;
    juce::File fileToOpen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
