#include "app/MainComponent.h"

#include "presets/PresetStore.h"
#include "processor/ProcessorTypeI.h"

#include <iostream>

MainComponent::MainComponent()
    : processor (std::make_shared<ProcessorTypeI>())
{
    loadPresetStore (processor);
    setSize (contentWidth, contentHeight);
    std::cout << "Loading app settings" << std::endl;
}

MainComponent::~MainComponent() = default;

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void MainComponent::resized()
{
    // The content never changes size; the window fits itself back around it.
    if (getWidth() != contentWidth || getHeight() != contentHeight)
        setSize (contentWidth, contentHeight);
}

void MainComponent::prepareToPlay (int, double) {}

void MainComponent::releaseResources() {}

void MainComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill)
{
    bufferToFill.clearActiveBufferRegion();
}

void MainComponent::openFileAtStart (const juce::File& file)
{
    fileToOpen = file;
}
