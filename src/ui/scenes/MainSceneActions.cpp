#include "ui/scenes/MainScene.h"

#include "engine/AudioEngine.h"
#include "base/ControlTable.h"
#include "processor/LoudnessTargetSearch.h"
#include "ui/scenes/MessageThreadHandOver.h"
#include "ui/scenes/ProgramSettings.h"

#include <iostream>

// Opening files, PROCESS, the two modes, keys, waveform presses and drags, and the timer that
// picks up what the worker threads did.

namespace
{
bool hasSamples (const std::shared_ptr<juce::AudioBuffer<float>>& buffer, int moreThan = 0)
{
    return buffer != nullptr && buffer->getNumSamples() > moreThan;
}

const juce::StringArray supportedExtensions { ".wav", ".aif", ".aiff", ".mp3", ".flac" };
}

void MainScene::buttonClicked (TbButton* button)
{
    if (button == nullptr || ! button->isEnabled())
        return;

    if (button == &processButton)
        processClicked();
    else if (button == &saveButton)
    {
        saveScene->setVisible (true);
        saveScene->toFront (true);
        feedback.toFront (false);
    }
    else if (button == &savePresetButton)
        savePresetClicked();
    else if (button == &erasePresetButton)
        erasePresetClicked();
    else if (button == &truePeakButton)
        truePeakClicked();
}

void MainScene::childEvent (Components::VxComponent* source, int, const void*)
{
    if (source == &browseNavButton)
        browseForSourceFile();
    else if (source == &optionsNavButton)
    {
        optionsScene->setVisible (true);
        optionsScene->toFront (true);
        feedback.toFront (false);
    }
    else if (source == &modeToggle)
    {
        if (processor->mode.load() == realtimeMode)
            setProcessMode();
        else
            setRealtimeMode();
    }
}

bool MainScene::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // A screen over the scene takes the keys: Escape closes it (or stops the run), and nothing
    // reaches the controls hidden behind it. Its own focused widgets have had the key first.
    const bool escape = key.getKeyCode() == juce::KeyPress::escapeKey;
    if (processingScene->isVisible())
    {
        if (escape)
            cancelProcessing();
        return true;
    }
    // Undo and redo of the controls, also on the options screen, whose knobs are controls too.
    const auto keyMods = key.getModifiers();
    if (keyMods.isCtrlDown() && ! keyMods.isAltDown() && ! saveScene->isVisible()
        && juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) == 'Z')
    {
        if (keyMods.isShiftDown())
            redoControls();
        else
            undoControls();
        return true;
    }
    if (optionsScene->isVisible())
    {
        if (escape)
            optionsScene->closeButtonPressed (&optionsScene->closeButton);
        return true;
    }
    if (saveScene->isVisible())
    {
        if (escape)
            saveScene->escapePressed();
        return true;
    }

    const auto mods = key.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    const bool noModifier = plain && ! mods.isCommandDown();
    const int code = key.getKeyCode();
    const bool processModeNow = processor->mode.load() == processMode;

    if (code == juce::KeyPress::spaceKey)
    {
        if (plain && player.playButton.isEnabled())
            player.buttonClicked (&player.playButton);
    }
    else if (code == juce::KeyPress::upKey)
    {
        if (plain && processModeNow && player.sourceButton.isEnabled() && hasSamples (sourceView.buffer, 1)
            && ! player.plays (processor->sourceBuffer))
        {
            player.switchTo (PlayerComponent::Side::source);
            updateWaveformHighlight();
        }
    }
    else if (code == juce::KeyPress::downKey)
    {
        if (plain && processModeNow && player.processedButton.isEnabled() && hasSamples (processedView.buffer, 1)
            && ! player.plays (processor->processedBuffer))
        {
            player.switchTo (PlayerComponent::Side::processed);
            updateWaveformHighlight();
        }
    }
    else if (code == 'L' || code == 'l')
    {
        if (noModifier)
            restoreProcessedRange();
    }
    else if (code == 'P' || code == 'p')
    {
        if (noModifier && processButton.isEnabled())
            buttonClicked (&processButton);
    }
    else if (code == 'S' || code == 's')
    {
        if (noModifier && saveButton.isEnabled())
            buttonClicked (&saveButton);
    }
    return true;
}

bool MainScene::isInterestedInFileDrag (const juce::StringArray&)
{
    return true;
}

void MainScene::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (files.isEmpty())
        return;
    const juce::String path = files[0];

    const int lastDot = path.lastIndexOfChar ('.');
    const int lastSeparator = path.lastIndexOfChar (juce::File::getSeparatorChar());
    const juce::String extension = lastDot > lastSeparator ? path.substring (lastDot).toLowerCase() : juce::String();

    // A folder is no audio file, whatever its name.
    if (! supportedExtensions.contains (extension) || juce::File (path).isDirectory())
    {
        juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Drag and drop error",
                                                     "File type not supported!");
        return;
    }

    const float sourceAlpha = sourceView.getAlpha(), processedAlpha = processedView.getAlpha();
    sourceView.setAlpha (0.7f);
    processedView.setAlpha (0.7f);
    openSourceFile (juce::File (path));
    if (work != Work::loading)
    {
        sourceView.setAlpha (sourceAlpha);
        processedView.setAlpha (processedAlpha);
    }
    else
    {
        sourceAlphaBeforeLoad = sourceAlpha;
        processedAlphaBeforeLoad = processedAlpha;
    }
}

void MainScene::browseForSourceFile()
{
    // A folder, never a file name: a start "file" that does not exist (a missing ~/Desktop)
    // would be typed into the name field.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folder = ProgramSettings::forProgram().getFolder (ProgramSettings::openFolderKey, home);
    fileChooser = std::make_unique<juce::FileChooser> ("Select an audio file", folder, "*.wav;*.mp3;*.aiff;*.aif;*.flac", true);
    juce::Component::SafePointer<MainScene> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();
                                  if (file == juce::File())
                                      return;
                                  ProgramSettings::forProgram().rememberFolder (ProgramSettings::openFolderKey, file);
                                  if (auto* scene = safeThis.getComponent())
                                      scene->openSourceFile (file);
                              });
}

bool MainScene::isBusy() const
{
    return work != Work::none;
}

void MainScene::openSourceFile (const juce::File& file)
{
    // One worker at a time: a second loader, or a loader beside a processing run, would replace
    // the buffers under the running one.
    const int state = processor->state.load();
    if (isBusy() || state == loadingState || state == processingState)
    {
        std::cout << "Busy, not opening " << file.getFullPathName() << std::endl;
        return;
    }

    // The screen keeps the current track until the new one has loaded: a failed load then
    // leaves everything as it was. Only what could act on the old track during loading is
    // switched off.
    processEnabledBeforeLoad = processButton.isEnabled();
    saveEnabledBeforeLoad = saveButton.isEnabled();
    toggleEnabledBeforeLoad = modeToggle.isEnabled();
    sourceAlphaBeforeLoad = sourceView.getAlpha();
    processedAlphaBeforeLoad = processedView.getAlpha();

    setEnabled (false);
    processor->listener.store (this);
    processor->sourcePath = file.getFullPathName();
    fileBeingLoaded = file;
    lengthBeforeLoad = processor->sourceBuffer != nullptr ? processor->sourceBuffer->getNumSamples() : 0;
    rateBeforeLoad = processor->sourceSampleRate;
    processButton.setEnabled (false);
    saveButton.setEnabled (false);
    modeToggle.setEnabled (false);

    work = Work::loading;
    jobFraction.store (0.0f);
    loadProgressShown = 0.0;
    loadProgressBar.setVisible (true);
    loadProgressBar.toFront (false);
    if (! job->start (BackgroundJob::load (processor, processor->sourcePath), this))
    {
        work = Work::none;
        loadProgressBar.setVisible (false);
        processButton.setEnabled (processEnabledBeforeLoad);
        saveButton.setEnabled (saveEnabledBeforeLoad);
        modeToggle.setEnabled (toggleEnabledBeforeLoad);
    }

    setEnabled (true);
}

void MainScene::finishLoad (const JobOutcome& outcome)
{
    const bool failed = outcome.kind != JobOutcome::done;
    processor->hasStateChanged();

    if (failed)
    {
        processButton.setEnabled (processEnabledBeforeLoad);
        saveButton.setEnabled (saveEnabledBeforeLoad);
        modeToggle.setEnabled (toggleEnabledBeforeLoad);
        sourceView.setAlpha (sourceAlphaBeforeLoad);
        processedView.setAlpha (processedAlphaBeforeLoad);
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Could not open file",
                                                "\"" + fileBeingLoaded.getFullPathName() + "\" could not be opened: "
                                                    + outcome.error + ".");
        return;
    }

    // What opening a file does to the screen, now that the new track is there.
    instructionOverlay.setVisible (false);
    tamberloIcon->setVisible (false);
    player.resetForNewFile();
    processor->processedBuffer = std::make_shared<juce::AudioBuffer<float>>();
    processedView.buffer = processor->processedBuffer;
    processedView.clearView();
    masterFigures.clear();
    // Nothing of the previous track may linger on screen.
    const bool sameLength = lengthBeforeLoad > 0 && processor->sourceBuffer != nullptr
                            && processor->sourceBuffer->getNumSamples() == lengthBeforeLoad
                            && processor->sourceSampleRate == rateBeforeLoad;
    waveforms->resetForNewTrack (sameLength);
    realTimeDisplay->resetMeasurements();

    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName (juce::String (programName) + " - " + processor->fileName);

    stateChanged (processor->state.load());
    // A cut file is opened for what it holds; the user hears that the rest is missing.
    if (const auto notice = processor->getLoadError(); notice.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "File read in part",
                                                "\"" + fileBeingLoaded.getFullPathName() + "\": " + notice + ".");
}

void MainScene::processClicked()
{
    setProcessMode();

    player.stop();

    processor->setSelectionUsed (waveforms->hasSelection == 1);

    const int state = processor->state.load();
    if (state != loadedState && state != processedState)
        return;
    if (isBusy())
        return;

    const bool selection = processor->getSelection().used;
    const juce::String title = selection ? "Process selection" : "Process entire track!";
    const juce::String message = selection
        ? "You are about to process your current selection. This process may take a while depending on your selected quality setting. Please note any previous processing will be overwritten!\n\nContinue?"
        : "You are about to process this track. This process may take a while depending on your selected quality setting. Please note any previous processing will be overwritten!\n\nContinue?";

    auto& settings = ProgramSettings::forProgram();
    if (! settings.getBool (ProgramSettings::confirmProcessKey, true))
    {
        startProcessing();
        return;
    }

    // The box owns its "do not ask" switch through the callback, which runs once either way.
    auto box = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::InfoIcon);
    auto dontAsk = std::make_shared<juce::ToggleButton> ("Do not ask again (the options screen asks again)");
    dontAsk->setSize (380, 24);
    // Return must stay OK's key, not this switch's.
    dontAsk->setWantsKeyboardFocus (false);
    box->addCustomComponent (dontAsk.get());
    box->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<MainScene> safeThis (this);
    box.release()->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, dontAsk] (int result)
                                    {
                                        if (result == 0)
                                            return;
                                        if (dontAsk->getToggleState())
                                            ProgramSettings::forProgram().setBool (ProgramSettings::confirmProcessKey, false);
                                        if (auto* scene = safeThis.getComponent())
                                            scene->startProcessing();
                                    }),
                                    true);
}

void MainScene::startProcessing()
{
    const int state = processor->state.load();
    if (isBusy() || (state != loadedState && state != processedState))
        return;

    player.sourceButton.setEnabled (true);

    processedRateBeforeRun = processor->processedSampleRate;
    switch (sampleRateBox.getSelectedId())
    {
        case 1: processor->processedSampleRate = 44100.0; break;
        case 2: processor->processedSampleRate = 48000.0; break;
        case 3: processor->processedSampleRate = 88200.0; break;
        case 4: processor->processedSampleRate = 96000.0; break;
        case 5: processor->processedSampleRate = 0.0; break;
        default: break;
    }

    work = Work::processing;
    if (! job->start (BackgroundJob::process (processor), this))
    {
        work = Work::none;
        processor->processedSampleRate = processedRateBeforeRun;
        return;
    }

    // Shown at once rather than at the next tick, so no second PROCESS can slip in.
    processingStarted();
}

void MainScene::setProcessMode()
{
    // Said only when the mode changes: a load or PROCESS in this mode says nothing.
    if (processor->mode.exchange (processMode) != processMode)
        showMessage ("PROCESS MODE", &modeToggle);
    modeToggle.toggled = false;
    modeToggle.repaint();

    player.enterProcessMode();

    processedView.setVisible (true);
    masterFigures.setVisible (true);
    realTimeDisplay->setVisible (false);
    if (processor->state.load() == loadedState)
        processInstructionOverlay.setVisible (true);
    sampleRateBox.setEnabled (true);
}

void MainScene::setRealtimeMode()
{
    const bool changed = processor->mode.exchange (realtimeMode) != realtimeMode;
    modeToggle.toggled = true;
    modeToggle.repaint();

    processor->prepareToPlay (player.deviceSampleRate());
    if (changed)
        showMessage ("REALTIME MODE", &modeToggle);

    // The source to the player, the chain on, "B" (chain on) lit.
    player.enterRealtimeMode();

    processedView.setVisible (false);
    // The figures belong to the offline master, not to what plays live.
    masterFigures.setVisible (false);
    realTimeDisplay->setVisible (true);
    sampleRateBox.setEnabled (false);
    tamberloIcon->setVisible (false);
    processInstructionOverlay.setVisible (false);
}

void MainScene::stateChanged (int newState)
{
    updateWaveformHighlight();
    if (newState == loadedState)
        sourceLoaded();
    else if (newState == processingState)
        processingStarted();
    else if (newState == processedState)
        processedReady();
}

void MainScene::sourceLoaded()
{
    if (processor->sourceBuffer != nullptr)
    {
        sourceView.sampleRate = processor->sourceSampleRate;
        sourceView.buffer = processor->sourceBuffer;
        sourceView.startDrawing();
    }
    modeToggle.setEnabled (true);
    if (processor->mode.load() == realtimeMode)
        setRealtimeMode();
    else
        setProcessMode();
}

void MainScene::processingStarted()
{
    processButton.setEnabled (false);
    saveButton.setEnabled (false);
    processingScene->setVisible (true);
    processingScene->toFront (false);
    feedback.toFront (false);
    processingScene->repaint();
    repaint();
}

void MainScene::processedReady()
{
    processedView.sampleRate = processor->processedSampleRate;
    processedView.buffer = processor->processedBuffer;
    processedView.startDrawing();
    processingScene->setVisible (false);
    // The hint would cover the result and take its clicks.
    processInstructionOverlay.setVisible (false);

    const auto range = processor->getProcessedRange();
    masterFigures.measure (processor->sourceBuffer, processor->sourceSampleRate, processor->processedBuffer,
                           processor->processedSampleRate, range.start, range.end,
                           controlTable.get (ceilingSlot), controlTable.get (truePeakSlot) > 0.5f);

    const auto& loudness = processor->runLoudness;
    targetBox.showDrive (loudness.hadTarget() ? std::optional<float> (loudness.driveDb.load()) : std::nullopt);
    if (loudness.hadTarget() && ! loudness.targetReached.load())
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::InfoIcon, "Target loudness",
            LoudnessTargetSearch::shortfallText (loudness.targetLufs.load(), loudness.ceilingDb.load(),
                                                 loudness.truePeak.load(), loudness.masterLufs.load()));
}

void MainScene::refreshMatchTrim()
{
    // Live, the figures measured so far; otherwise those of the last run.
    if (processor->mode.load() == realtimeMode && player.engine != nullptr)
        matchControl.refresh (player.engine->loudnessMatch.liveSourceLufs(), player.engine->loudnessMatch.liveMasterLufs());
    else
        matchControl.refresh (processor->runLoudness.sourceLufs.load(), processor->runLoudness.masterLufs.load());
}

void MainScene::timerCallback()
{
    // 1. The processor's state; the ends of this scene's own loads and runs come from the job.
    if (! isBusy() && processor->hasStateChanged())
        stateChanged (processor->stateSeen.load());

    // 2., 3. The views' drawing.
    using View = Components::Modules::WaveFormView;
    if (sourceView.pollDrawingState())
    {
        if (sourceView.drawingState.load() == View::finished)
        {
            sourceView.repaint();
            sourceView.markShown();
        }
        if (sourceView.drawingState.load() == View::shown)
        {
            // This too is reported once more on the tick after markShown, when a run may
            // already have started: PROCESS stays off then.
            processButton.setEnabled (! isBusy());
            player.sourceButton.setEnabled (true);
            player.playButton.setEnabled (true);
        }
        else
            processButton.setEnabled (false);
    }
    else if (processedView.pollDrawingState())
    {
        if (processedView.drawingState.load() == View::finished)
        {
            processedView.repaint();
            processedView.markShown();
        }
        // The tick after markShown reports the change once more; a run started in between
        // must keep PROCESS and SAVE off.
        if (processedView.drawingState.load() == View::shown && ! isBusy())
        {
            for (auto* b : { &player.sourceButton, &player.processedButton, &player.playButton })
                b->setEnabled (true);
            saveButton.setEnabled (true);
            processButton.setEnabled (true);
        }
    }

    // 5. Playheads.
    waveforms->updatePlayheads();

    // 6. A preset was added by the preset-name dialog.
    if (presetListChanged != 0)
    {
        presetListChanged = 0;
        refreshPresetList (presetToSelect);
    }

    // 7. Changes of the controls that came by no tracked path (a typed ceiling) are steps too.
    if (! restoring && currentState() != shownState)
        controlsChanged (history.newGesture());

    // 8.
    masterMeter.refresh();
    refreshMatchTrim();
}

void MainScene::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &sourceView || e.eventComponent == &processedView)
        waveforms->viewPressed (e);
}

void MainScene::restoreProcessedRange()
{
    const auto [from, to] = processor->getProcessedRange();
    if (from == to)
        return;
    player.playback.loopBetween (from, to);
    sourceView.selection.setRange (from, to);
    processedView.selection.setRange (from, to);
    // The range shown is also the one a following PROCESS works on.
    processor->setSelectionRange (from, to);
    waveforms->hasSelection = 1;
}

void MainScene::cancelProcessing()
{
    // Only a run of this scene; its end comes back through workFinished.
    if (work != Work::processing || job->isCancelling())
        return;
    job->cancel();
    processingScene->showCancelling();
}

void MainScene::processingCancelled()
{
    std::cout << "Processing cancelled" << std::endl;
    processingScene->setVisible (false);
    processor->processedSampleRate = processedRateBeforeRun;
    // The screen as before the run: the previous result, if any, is still drawn and saveable.
    using View = Components::Modules::WaveFormView;
    processButton.setEnabled (sourceView.drawingState.load() == View::shown);
    saveButton.setEnabled (hasSamples (processor->processedBuffer) && processedView.drawingState.load() == View::shown);
    showMessage ("CANCELLED");
}

void MainScene::updateWaveformHighlight()
{
    waveforms->updateWaveformHighlight();
}

void MainScene::jobStage (const std::string&)
{
    showProgress();
}

void MainScene::jobProgress (float overall, float)
{
    jobFraction.store (overall);
    showProgress();
}

void MainScene::showProgress()
{
    handProgressToMessageThread (this, &MainScene::progressPosted, [] (MainScene& scene)
    {
        if (scene.work == Work::processing)
            scene.processingScene->repaint (300, 170, 200, 45);
        else if (scene.work == Work::loading)
            scene.loadProgressShown = scene.jobFraction.load();
    });
}

void MainScene::jobFinished (const JobOutcome& outcome)
{
    handToMessageThread (this, [outcome] (MainScene& scene) { scene.workFinished (outcome); });
}

void MainScene::workFinished (const JobOutcome& outcome)
{
    job->join();
    const auto finished = std::exchange (work, Work::none);
    if (finished == Work::loading)
    {
        loadProgressBar.setVisible (false);
        finishLoad (outcome);
        return;
    }
    processor->hasStateChanged();
    updateWaveformHighlight();
    if (outcome.kind == JobOutcome::cancelled)
        processingCancelled();
    else if (outcome.kind == JobOutcome::done)
        processedReady();
    else
    {
        // The run ended without a result: back to where it started.
        processingScene->setVisible (false);
        processButton.setEnabled (sourceView.drawingState.load() == Components::Modules::WaveFormView::shown);
    }
}
