#include "app/MainComponent.h"

#include "presets/PresetStore.h"
#include "processor/ProcessorTypeI.h"

#include <iostream>

MainComponent::MainComponent()
    : processor (std::make_shared<ProcessorTypeI>())
{
    // A preset file that could not be read was moved or copied aside: the user is told where.
    if (const auto warning = loadPresetStore (processor); warning.isNotEmpty())
        juce::MessageManager::callAsync ([warning]
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Presets", warning);
        });
    setSize (contentWidth, contentHeight);
    std::cout << "Loading app settings" << std::endl;

    engine = std::make_shared<AudioEngine> (processor);
    mainScene = std::make_unique<MainScene> (processor);

    mainScene->saveScene->processor = processor;
    mainScene->processingScene->processor = processor;
    mainScene->player.processor = processor;
    engine->realTimeDisplay = mainScene->realTimeDisplay;

    mainScene->setBounds (0, 0, contentWidth, contentHeight);
    // Selects the first preset; it is applied once the message loop runs.
    mainScene->refreshPresetList (0);
    addAndMakeVisible (mainScene.get());

    // Without a device the program runs on silently; the options screen can start one later.
    engine->startDefaultDevice();

    mainScene->optionsScene->addAudioSelector (engine);
    mainScene->player.engine = engine;
    mainScene->matchControl.setMatch (&engine->loudnessMatch);
    engine->attachPlayer (&mainScene->player.playback);

    // The meter asks for the engine's current record at each refresh, so it follows device
    // changes made on the options screen.
    std::weak_ptr<AudioEngine> weakEngine = engine;
    mainScene->masterMeter.setVisualContext (engine->getVisualContext());
    mainScene->masterMeter.setVisualContextSource ([weakEngine]
    {
        auto e = weakEngine.lock();
        return e != nullptr ? e->getVisualContext() : std::shared_ptr<VisualContext>();
    });

    mainScene->setWantsKeyboardFocus (true);
}

MainComponent::~MainComponent()
{
    // No callback may reach the player, the scene or the processor from here on.
    engine->stopDevice();
    engine->player.store (nullptr);
    engine.reset();
    processor.reset();
    mainScene.reset();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void MainComponent::resized()
{
    // The content never changes size; the window fits itself back around it.
    if (getWidth() != contentWidth || getHeight() != contentHeight)
    {
        setSize (contentWidth, contentHeight);
        return;
    }
    if (mainScene != nullptr)
        mainScene->setBounds (getLocalBounds());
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
    if (mainScene != nullptr && file != juce::File())
        mainScene->openSourceFile (file);
}
