/*
 * Builds and lays out the main screen and keeps the widgets, the control table and the undo
 * history in step. A change made by the user goes from the widget into the table, and
 * controlsChanged() then records the step from shownState to the new state, so the table has to be
 * written first. applyPreset() and restoreState() go the other way, from stored values to the
 * widgets, with restoring set so that the widgets' callbacks record no steps. A preset's id is its
 * place in the processor's list plus one, and 0 stands for no chosen preset.
 */
#include "ui/scenes/MainScene.h"

#include <iostream>

#include "engine/AudioEngine.h"
#include "base/ControlTable.h"
#include "presets/PresetStore.h"
#include "processor/ChainSettings.h"
#include "processor/ProcessorTypeI.h"
#include "ui/widgets/LogoArtwork.h"

#include <string>
#include <vector>

namespace
{
// Negative sizes of a shrunken scene become empty rectangles.
juce::Rectangle<int> area (int x, int y, int w, int h)
{
    return { x, y, juce::jmax (0, w), juce::jmax (0, h) };
}

// The fill is written straight into the button's field; buildHeader() refreshes the button's
// colours afterwards.
void setCaptionColours (TbButton& button, const char* caption, juce::uint32 fill)
{
    button.setText (caption);
    button.normalFill = juce::Colour (fill);
    button.borderThickness = 0.0f;
}

void styleComboBox (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff000000));
    box.setColour (juce::ComboBox::textColourId, juce::Colour (0xffffffff));
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff000000));
    box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffffffff));
    box.setColour (juce::ComboBox::buttonColourId, juce::Colour (0xff000000));
}

void setUpLabel (juce::Label& label, const juce::String& text, float fontHeight)
{
    label.setText (text, juce::dontSendNotification);
    // A height of 0 keeps the label's default font, as the ceiling label does.
    if (fontHeight > 0.0f)
        label.setFont (juce::Font (fontHeight));
    label.setEditable (false, false, false);
}
}

// The screens are built last because they take pointers to the feedback and the meter and have to
// lie above the other children. The key listener and the timer start after that, so they find a
// complete scene.
MainScene::MainScene (std::shared_ptr<IProcessor> processorToUse, bool useOpenGL)
    : processor (std::move (processorToUse)), job (std::make_unique<BackgroundJob> (std::cout))
{
    buildKnobs();
    buildHeader();

    realTimeDisplay = std::make_shared<Components::Modules::RealTimeDisplay> (this, useOpenGL);
    addChildComponent (realTimeDisplay.get());

    setUpLabel (processModeLabel, "PROCESS", 11.0f);
    setUpLabel (realtimeModeLabel, "REALTIME", 11.0f);
    addAndMakeVisible (processModeLabel);
    addAndMakeVisible (realtimeModeLabel);
    modeToggle.toggled = false;
    addAndMakeVisible (modeToggle);
    // The player gets the processor and its callbacks before the waveform interaction is built
    // around it.
    player.processor = processor;
    player.showMessage = [this] (const juce::String& text, const juce::Component* about) { showMessage (text, about); };
    player.updateWaveformHighlight = [this] { updateWaveformHighlight(); };
    addAndMakeVisible (player);

    waveforms = std::make_unique<Components::Modules::WaveformInteraction> (sourceView, processedView, player, processor);
    addAndMakeVisible (sourceView);
    addAndMakeVisible (processedView);
    addAndMakeVisible (feedback);

    styleComboBox (presetBox);
    presetBox.setName ("testBox");
    presetBox.addListener (this);
    presetBox.onReselect = [this] (int id) { applyPreset (id); };
    addAndMakeVisible (presetBox);

    buildBottomRow();
    buildLoudnessControls();

    browseNavButton.setIconType (3);
    optionsNavButton.setIconType (2);
    browseNavButton.tooltip = juce::String::fromUTF8 ("Open a track\xe2\x80\xa6");
    optionsNavButton.tooltip = "Options";
    addAndMakeVisible (browseNavButton);
    addAndMakeVisible (optionsNavButton);
    addAndMakeVisible (masterMeter);
    addAndMakeVisible (masterFigures);

    addAndMakeVisible (instructionOverlay);
    // The colours of the processing and save screens' bars.
    loadProgressBar.setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff000000));
    loadProgressBar.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff0066ff));
    addChildComponent (loadProgressBar);
    addChildComponent (processInstructionOverlay);
    tamberloIcon = std::make_unique<TamberloIcon>();
    addAndMakeVisible (tamberloIcon.get());

    logo = createLogoDrawable (logoCubeOnly);
    if (logo != nullptr)
    {
        logo->setTransform (juce::AffineTransform::scale (0.15f, 0.15f));
        logoBox.addAndMakeVisible (logo.get());
    }
    logoBox.setSize (80, 80);
    // Clicks on the logo fall through to whatever lies under it.
    logoBox.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (logoBox);

    buildScreens();

    addKeyListener (this);
    startTimer (50);
}

MainScene::~MainScene()
{
    // A run stops, a load ends; either way nothing calls back into the scene after this.
    job.reset();
    stopTimer();
    removeKeyListener (this);
    // A loader still running must not call back into a scene that is gone.
    if (processor != nullptr && processor->listener.load() == this)
        processor->listener.store (nullptr);
    // The preset-name window shows the dialog without owning it; close it before the dialog goes.
    if (inputDialog != nullptr)
    {
        if (auto* window = inputDialog->findParentComponentOfClass<juce::DialogWindow>())
        {
            // The window goes away later, from the message loop, when the dialog is already
            // deleted; detaching the dialog first keeps the window from touching it.
            if (auto* parent = inputDialog->getParentComponent())
                parent->removeChildComponent (inputDialog.get());
            window->exitModalState (0);
        }
        inputDialog.reset();
    }
    presetBox.removeListener (this);
    ceilingSlider.removeListener (this);
}

// Knob i takes its range, name and texts from control slot i, and that number is also its knobId.
// knobValueChanged() relies on this when it uses the id as a table slot.
void MainScene::buildKnobs()
{
    auto knobs = getKnobs();
    auto labels = getKnobLabels();
    for (int i = 0; i < numKnobs; ++i)
    {
        const auto& spec = controlSpec (i);
        auto* knob = knobs[(size_t) i];
        auto* label = labels[(size_t) i];

        knob->name = spec.widgetName;
        knob->knobId = i;
        knob->setRange (spec.minimum, spec.maximum, spec.step);
        knob->setValue (spec.initialPosition);
        // Taken back from the knob, so that the start value is the one the knob really took.
        knob->startValue = knob->normalisedValue;
        // Attached after the first value, so that setting up the knob does not report a change to
        // a scene still being built.
        knob->listener = this;
        addAndMakeVisible (knob);

        label->heading = spec.heading;
        label->tickLabels = spec.ticks;
        label->tickCount = (int) spec.ticks.size();
        addAndMakeVisible (label);
        label->attachToKnob (knob);
    }
}

void MainScene::buildHeader()
{
    setCaptionColours (processButton, "PROCESS", 0xff91bf16);
    setCaptionColours (saveButton, "SAVE", 0xffba60c0);
    // Told apart from the master's SAVE by its caption, not only by its tooltip.
    savePresetButton.setText ("STORE");
    savePresetButton.borderThickness = 0.0f;
    erasePresetButton.setText ("ERASE");
    erasePresetButton.borderThickness = 0.0f;

    truePeakButton.setText ("TRUE PEAK");
    // Off: the green darkened twice by 0.4.
    truePeakButton.setScheme ({ juce::Colour (0xff49610a), juce::Colour (0xffffffff), juce::Colour (0xff49610a),
                                juce::Colour (0xff91bf16), juce::Colour (0xffffffff), juce::Colour (0xffffffff), 0.0f });
    truePeakButton.toggled = false;

    for (auto* button : { &processButton, &saveButton, &savePresetButton, &erasePresetButton, &truePeakButton })
    {
        button->listener = this;
        addAndMakeVisible (button);
    }
    processButton.setEnabled (false);
    saveButton.setEnabled (false);
    savePresetButton.setTooltip ("Store the settings as a new preset");
    erasePresetButton.setTooltip ("Erase the chosen preset");
    saveButton.setTooltip ("Save the master to a file (S)");
    processButton.setTooltip ("Master the track or the selection (P)");
    // Comes last, when captions, schemes and enabled states are all in place.
    for (auto* button : { &processButton, &saveButton, &savePresetButton, &erasePresetButton, &truePeakButton })
        button->refreshColours();
}

void MainScene::buildLoudnessControls()
{
    // The table is written before controlsChanged(), which compares the table with the last shown
    // state. A new gesture for each choice makes it an undo step of its own.
    targetBox.onChange = [this] (std::optional<float> lufs)
    {
        controlTable.setLoudnessTarget (lufs);
        showMessage ("Target: " + LoudnessTargetBox::textFor (lufs), &targetBox);
        controlsChanged (history.newGesture());
    };
    targetBox.onBadInput = [] (const juce::String& text)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Target loudness",
                                                "\"" + text + "\" is no target. Choose Off or a loudness, or type a value "
                                                "from -30 to -6 LUFS.");
    };
    matchControl.onToggle = [this] (bool on) { showMessage (on ? "MATCH ON" : "MATCH OFF", &matchControl); };
    addAndMakeVisible (targetBox);
    addAndMakeVisible (matchControl);

    // The reference panel exists only with a ProcessorTypeI. With another processor the pointer
    // stays null, which is why resized() and applyPreset() test it.
    if (auto mastering = std::dynamic_pointer_cast<ProcessorTypeI> (processor))
    {
        referencePanel = std::make_unique<ReferencePanel> (mastering);
        referencePanel->onRefused = [] (const juce::String& why)
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Reference not loaded", why);
        };
        referencePanel->onMatchRefused = [] (const juce::String& why)
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "No match", why);
        };
        referencePanel->onLoaded = [this] (const juce::String& name)
        {
            // The player gets the samples together with their rate and loudness, as the reference
            // may differ in both from the track.
            player.setReference (referencePanel->referenceSamples(), referencePanel->referenceSampleRate(),
                                 referencePanel->referenceLufs());
            showMessage ("REFERENCE " + name, nullptr);
        };
        // The master aims at the reference's loudness, as a target set by hand would.
        referencePanel->onMatched = [this] (float lufs)
        {
            targetBox.setTarget (lufs);
            controlTable.setLoudnessTarget (lufs);
            showMessage ("MATCHED, target " + LoudnessTargetBox::textFor (lufs), nullptr);
        };
        addAndMakeVisible (*referencePanel);
        addChildComponent (referencePanel->spectrumView);
    }
}

// The match curve in the form a preset stores, or nothing when the processor has no matching or
// its curve is not active.
std::optional<PresetMatch> MainScene::presetMatch() const
{
    const auto mastering = std::dynamic_pointer_cast<ProcessorTypeI> (processor);
    if (mastering == nullptr || ! mastering->getMatchCurve().active())
        return std::nullopt;
    const auto curve = mastering->getMatchCurve();
    // The bands are assigned as a whole, so a change of the band count on one side has to stop the
    // build here.
    static_assert (PresetMatch::numBands == DSP::MatchCurve::numBands);
    PresetMatch match;
    match.bandDb = curve.bandDb;
    match.amount = curve.amount;
    return match;
}

void MainScene::buildBottomRow()
{
    ceilingSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    ceilingSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 80, 20);
    ceilingSlider.setRange (-6.0, 0.0, 0.01);
    ceilingSlider.setTextValueSuffix (" dB");
    ceilingSlider.addListener (this);
    ceilingSlider.onTextRefused = [] (const juce::String&, const juce::String& reason)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Ceiling not changed",
                                                reason + "\n\nEnter a ceiling from -6.00 to 0.00 dB, for example -1.5 or -1,5.");
    };
    // Reported once the message loop runs, which writes the ceiling slot.
    ceilingSlider.setValue (-1.5, juce::sendNotificationAsync);
    addAndMakeVisible (ceilingSlider);

    setUpLabel (ceilingLabel, "CEILING", 0.0f);
    addAndMakeVisible (ceilingLabel);
    setUpLabel (sampleRateLabel, "PROCESSOR SAMPLE RATE", 11.0f);
    addAndMakeVisible (sampleRateLabel);

    styleComboBox (sampleRateBox);
    // The ids name the rates and do not follow the order in the list: "Same as source" comes first
    // but has id 5.
    sampleRateBox.addItem ("Same as source", 5);
    sampleRateBox.addItem ("44.1 kHz", 1);
    sampleRateBox.addItem ("48.0 kHz", 2);
    sampleRateBox.addItem ("88.2 kHz", 3);
    sampleRateBox.addItem ("96.0 kHz", 4);
    sampleRateBox.setSelectedId (5, juce::dontSendNotification);
    addAndMakeVisible (sampleRateBox);
}

void MainScene::buildScreens()
{
    processingScene = std::make_unique<ProcessingScene>();
    processingScene->processor = processor;
    // The screens call back through this scene; they are its members, so the captured pointer is
    // valid as long as they exist.
    processingScene->onCancel = [this] { cancelProcessing(); };
    optionsScene = std::make_unique<OptionsScene>();
    optionsScene->feedback = &feedback;
    optionsScene->masterMeter = &masterMeter;
    optionsScene->processor = processor;
    // The options screen's knobs use the same kind of key as the main knobs, so a drag there is
    // one undo step too.
    optionsScene->onControlChanged = [this] (TbKnob& knob)
    { controlsChanged (ControlHistory::gestureOf (knob.knobId, knob.gesture)); };
    saveScene = std::make_unique<SaveScene>();
    saveScene->processor = processor;
    saveScene->onMessage = [this] (const juce::String& text) { showMessage (text); };

    // The screens cover everything else; the feedback stays above them so that the options
    // screen's knob messages are seen, and lets every click through.
    for (juce::Component* screen : { (juce::Component*) processingScene.get(), (juce::Component*) optionsScene.get(),
                                     (juce::Component*) saveScene.get() })
        addChildComponent (screen);
    feedback.toFront (false);
}

// The order has to be that of the control slots: the place in this array is used as the slot
// number throughout the scene.
std::array<TbKnob*, MainScene::numKnobs> MainScene::getKnobs()
{
    return { &lowCutKnob, &subKnob, &bodyKnob, &clarityKnob, &brightnessKnob, &loudnessKnob, &compressorKnob, &qualityKnob };
}

// In the same order as getKnobs(), since buildKnobs() attaches label i to knob i.
std::array<TbKnobLabel*, MainScene::numKnobs> MainScene::getKnobLabels()
{
    return { &lowCutLabel, &subLabel, &bodyLabel, &clarityLabel, &brightnessLabel, &loudnessLabel, &compressorLabel, &qualityLabel };
}

// Fills the rectangles that resized() worked out; the widgets draw themselves on top.
void MainScene::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2e3138));
    g.setColour (juce::Colour (0xff222328));
    g.fillRect (header);
    g.setColour (juce::Colour (0xffeb5018));
    g.fillRect (orangeSquare);
    g.setColour (juce::Colour (0xff454954));
    g.fillRect (waveformPanel);
    g.fillRect (knobPanel);
    g.fillRect (bottomPanel);
}

// Most places follow from the width W and fixed rows; the bottom strip alone takes up the spare
// height. The meter column and its margins use 160 pixels on the right, hence the many widths of W
// - 170. Differences that can turn negative in a small window go through area().
void MainScene::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    header = area (0, 0, W, 56);
    orangeSquare = area (W / 2 - 32, 0, 64, 56);
    logoBox.setBounds (W / 2 - 30, -2, 80, 80);
    meterColumn = area (W - 150, 66, 140, H - 76);
    masterMeter.setBounds (meterColumn);

    waveformPanel = area (10, 66, W - 170, 246);
    const auto upper = area (12, 68, W - 174, 120);
    const auto lower = area (12, 190, W - 174, 120);
    // Both strips get the same x and width, because presses and playheads on either are computed
    // from the source view's width.
    sourceView.setBounds (upper);
    instructionOverlay.setBounds (upper);
    loadProgressBar.setBounds (upper.withSizeKeepingCentre (upper.getWidth() / 2, 22));
    processedView.setBounds (lower);
    processInstructionOverlay.setBounds (lower);
    // Shares the lower strip's place with the processed view.
    realTimeDisplay->setBounds (lower);

    knobPanel = area (10, 322, W - 170, 155);
    // For W = 1015 the panel is 845 wide and the spacing 100, so the knobs start at x = 64, 164
    // and so on up to 764.
    const float spacing = (float) ((W - 170) / 8.45);
    auto knobs = getKnobs();
    auto labels = getKnobLabels();
    for (int i = 0; i < numKnobs; ++i)
    {
        // The label is laid out again after its knob has moved, since it takes its place from the
        // knob.
        knobs[(size_t) i]->setBounds ((int) (64.0f + (float) i * spacing), 372, 50, 50);
        labels[(size_t) i]->resized();
    }
    // Below the knob labels (which end 25 pixels under the knobs), inside the knob panel.
    masterFigures.setBounds (area (16, 449, W - 182 - (referencePanel != nullptr ? 420 : 0), 27));
    // Its right edge at W - 166 is where the master figures would end without it. The 420 taken
    // from the figures' width is the panel's 410 and a gap of 10.
    if (referencePanel != nullptr)
    {
        referencePanel->setBounds (area (W - 166 - 410, 449, 410, 27));
        // Above the panel, over the knobs until clicked away.
        referencePanel->spectrumView.setBounds (area (W - 166 - 410, 449 - 122, 410, 120));
    }

    // REF narrows the preset box; the header's right half is full.
    player.setBounds (10, 15, 165, 26);
    presetBox.setBounds (175, 15, 224, 26);
    savePresetButton.setBounds (404, 15, 35, 26);
    erasePresetButton.setBounds (444, 15, 35, 26);
    browseNavButton.setBounds (W - 66, 0, 56, 56);
    optionsNavButton.setBounds (W - 122, 0, 56, 56);
    processButton.setBounds (W - 202, 15, 60, 26);
    saveButton.setBounds (W - 267, 15, 60, 26);
    realtimeModeLabel.setBounds (W - 341, 0, 54, 56);
    realtimeModeLabel.setJustificationType (juce::Justification::centredLeft);
    modeToggle.setBounds (W - 373, 19, 32, 18);
    processModeLabel.setBounds (W - 427, 0, 54, 56);
    processModeLabel.setJustificationType (juce::Justification::centredRight);

    // The strip starts at 487 and leaves a margin of 10 at the bottom.
    const int h = H - 497;
    bottomPanel = area (10, 487, W - 170, h);
    const int t = (int) ((h - 26) / 1.5);
    truePeakButton.setBounds (area (W - 234, 487 + t, 64, h - 2 * t));
    // Half of the spare height goes above the slider, which keeps it 26 or 27 pixels high: h = 43
    // gives u = 8 and a height of 27.
    const int u = (h - 26) / 2;
    ceilingSlider.setBounds (area (W - 519, 487 + u, 280, h - 2 * u));
    ceilingLabel.setBounds (area (W - 578, 487, 54, h));
    sampleRateLabel.setBounds (area (20, 487, 84, h));
    const int r = (int) ((h - 26) / 1.8);
    sampleRateBox.setBounds (area (104, 487 + r, 180, h - 2 * r));
    // In the free stretch between the rate box and the ceiling, and in the header's one free
    // stretch, between the logo and the mode switch.
    targetBox.setBounds (area (294, 487 + r, juce::jmin (170, W - 578 - 8 - 294), h - 2 * r));
    // At most 44 wide, less when the mode label at W - 427 comes close: W = 1000 leaves 1000 - 427
    // - 551 = 22.
    matchControl.setBounds (area (W / 2 + 51, 12, juce::jmin (44, W - 427 - (W / 2 + 51)), 42));

    // The icon is 140 wide, so starting 58 left of (W - 174) / 2 puts its middle 12 right of it.
    // That is the middle of the strips, which start at x = 12.
    tamberloIcon->setBounds ((W - 174) / 2 - 58, 146, 140, 140);

    for (juce::Component* c : { (juce::Component*) processingScene.get(), (juce::Component*) optionsScene.get(),
                                (juce::Component*) saveScene.get(), (juce::Component*) &feedback })
        c->setBounds (0, 0, W, H);
    // Messages stay below the header, so no message ever covers its buttons.
    feedback.stage = area (0, header.getBottom(), W, H - header.getBottom());
    feedback.home = waveformPanel;
}

// With a widget given, the message is placed in relation to it; without one the feedback chooses
// the place.
void MainScene::showMessage (const juce::String& text, const juce::Component* about)
{
    if (about != nullptr)
        feedback.showMessageAbout (text, *about);
    else
        feedback.showMessage (text);
}

// For the main knobs this is the label and not the knob itself. A slot without a widget here gives
// null, which showMessage() accepts.
const juce::Component* MainScene::widgetOf (int slot)
{
    if (slot >= 0 && slot < numKnobs)
        return getKnobLabels()[(size_t) slot];
    switch (slot)
    {
        case lowCutStereoSlot:    return &optionsScene->monoBassLabel;
        case loudnessReleaseSlot: return &optionsScene->releaseLabel;
        case ceilingSlot:         return &ceilingSlider;
        case truePeakSlot:        return &truePeakButton;
        default:                  return nullptr;
    }
}

void MainScene::knobValueChanged (TbKnob* knob)
{
    if (knob == nullptr || knob->knobId < 0 || knob->knobId >= numKnobs)
        return;

    // The table comes first: the feedback text and the undo step are both made from its contents.
    controlTable.set (knob->knobId, knob->normalisedValue);
    showControlFeedback (knob->knobId);

    processor->updateParameters();
    controlsChanged (ControlHistory::gestureOf (knob->knobId, knob->gesture));
}

// Runs for the user's changes and also, synchronously, when showControlValue() sets the ceiling
// for a preset or an undo. In that case restoring keeps controlsChanged() from recording a step.
void MainScene::sliderValueChanged (juce::Slider* slider)
{
    if (slider != &ceilingSlider)
        return;
    controlTable.set (ceilingSlot, (float) ceilingSlider.getValue());
    showControlFeedback (ceilingSlot);
    // A drag of the slider is one step.
    const bool dragging = ceilingSlider.isMouseButtonDown();
    // The count stands still only between two changes that both came with the button down, so the
    // moves of one drag share a key. A change without the button, such as a typed value, takes a
    // new one.
    if (! (dragging && ceilingDragging))
        ++ceilingGesture;
    ceilingDragging = dragging;
    controlsChanged (ControlHistory::gestureOf (ceilingSlot, ceilingGesture));
    // The live chain follows the ceiling at once, as it follows the knobs.
    if (! applyingPreset)
        processor->updateParameters();
}

void MainScene::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &presetBox)
        applyPreset (presetBox.getSelectedId());
}

// Loads a preset into the widgets, the table, the target and the match curve, then prepares the
// chain and records the whole as one undo step. Choosing the current preset again comes here too
// and brings back its values.
void MainScene::applyPreset (int id)
{
    // A cleared box reports id 0; there is nothing to apply then.
    if (id < 1 || id > (int) processor->presets.size())
        return;
    const Preset p = processor->presets[(size_t) id - 1];
    // Taken before anything moves; the undo step and the TRUE PEAK message both compare with it.
    const auto before = currentState();
    // With no preset chosen before, the values are a starting point: no undo step and no TRUE PEAK
    // message.
    const bool firstPreset = chosenPresetId == 0;
    // Keeps the ceiling's callback from updating the processor while the table still holds a mix
    // of old and new values; prepareRealtimeChain() follows when it is complete.
    const juce::ScopedValueSetter<bool> applying (applyingPreset, true);

    // The widgets take the values first (they round to their steps), then the table takes
    // what the widgets show.
    restoring = true;
    for (int slot = 0; slot < numControlSlots; ++slot)
        showControlValue (slot, p.controls[(size_t) slot]);
    // What the widgets rounded is what counts from here on. A slot without a widget keeps its
    // value, as getKnobValue() falls back to the table.
    for (int slot = 0; slot < numControlSlots; ++slot)
        controlTable.set (slot, getKnobValue (slot));
    // A quality past the knob's end (2048 taps) holds until the knob is turned; the knob shows Best.
    if (p.controls[qualitySlot] > controlSpec (qualitySlot).maximum)
        controlTable.set (qualitySlot, p.controls[qualitySlot]);
    targetBox.setTarget (p.targetLufs);
    controlTable.setLoudnessTarget (p.targetLufs);
    // A preset without a match passes on a default curve, so the previous preset's curve does not
    // stay in the panel.
    if (referencePanel != nullptr)
    {
        DSP::MatchCurve curve;
        if (p.match)
        {
            curve.bandDb = p.match->bandDb;
            curve.amount = p.match->amount;
        }
        referencePanel->showMatch (curve);
    }
    restoring = false;

    chosenPresetId = id;
    // The reference for "modified" is the table, not the preset's raw numbers. A stored 0.333 that
    // a knob rounds to 0.33 would otherwise mark the preset as changed at once.
    presetValues = controlTable.snapshot();
    presetTarget = p.targetLufs;
    setKnobStartValues();
    prepareRealtimeChain();

    // A preset that switches TRUE PEAK would otherwise do so unseen.
    const bool truePeakNow = controlTable.get (truePeakSlot) > 0.5f;
    if (! firstPreset && truePeakNow != (before.values[truePeakSlot] > 0.5f))
    {
        juce::String text = juce::String ("TRUE PEAK ") + (truePeakNow ? "ON" : "OFF");
        // One message at a time: the ceiling's, if it changed too, comes first.
        if (controlTable.get (ceilingSlot) != before.values[ceilingSlot])
            text = feedbackText (ceilingSlot, controlTable.snapshot()) + ", " + text;
        showMessage (text, widgetOf (truePeakSlot));
    }

    // Taken after chosenPresetId is set, so that undo and redo also bring back the choice in the
    // box.
    const auto after = currentState();
    if (! firstPreset)
        history.record (before, after, history.newGesture());
    // Set by hand, since controlsChanged() does not run for a preset; the next change starts from
    // here.
    shownState = after;
    presetBox.setModified (false);
}

void MainScene::prepareRealtimeChain()
{
    // The realtime chain runs on the device's blocks, so it is prepared at the device's rate;
    // the player's buffer rate only stands in while there is no engine.
    processor->prepareToPlay (player.engine != nullptr ? player.deviceSampleRate() : player.playback.bufferSampleRate);
}

// Tells the knobs the chosen preset's values as their start values. The limit holds a quality that
// lies past the knob's end within the dial.
void MainScene::setKnobStartValues()
{
    auto knobs = getKnobs();
    for (int slot = 0; slot < numKnobs; ++slot)
        knobs[(size_t) slot]->startValue = juce::jlimit (0.0f, 1.0f, presetValues[(size_t) slot]);
    optionsScene->monoBassKnob.startValue = presetValues[lowCutStereoSlot];
    optionsScene->releaseKnob.startValue = presetValues[loudnessReleaseSlot];
}

// The table, target and preset id together are what one undo step restores. The match curve is not
// among them.
ControlHistory::State MainScene::currentState() const
{
    ControlHistory::State state;
    state.values = controlTable.snapshot();
    state.target = controlTable.loudnessTarget();
    state.presetId = chosenPresetId;
    return state;
}

// Exact comparison works because both sides hold values as the widgets rounded them. Without a
// chosen preset the answer is false.
bool MainScene::differsFromChosenPreset() const
{
    return chosenPresetId != 0 && (controlTable.snapshot() != presetValues || controlTable.loudnessTarget() != presetTarget);
}

// To be called after the table or the target has changed: shownState still holds the state before
// the change and becomes the undo step. Turning a knob back to the preset's value clears the
// modified mark again.
void MainScene::controlsChanged (std::uint64_t gesture)
{
    if (restoring)
        return;
    const auto now = currentState();
    // Before the first preset the controls are still being set up: nothing to undo yet.
    if (chosenPresetId != 0)
        history.record (shownState, now, gesture);
    shownState = now;
    presetBox.setModified (differsFromChosenPreset());
}

// Puts a state from the history back into widgets, table, target and preset box without recording
// a step. If the state belongs to another preset, that preset's reference values are worked out
// anew, so that the modified mark is right.
void MainScene::restoreState (const ControlHistory::State& state)
{
    restoring = true;
    for (int slot = 0; slot < numControlSlots; ++slot)
        showControlValue (slot, state.values[(size_t) slot]);
    // Written from the state and not read back from the widgets, so a quality past the knob's end
    // survives an undo.
    controlTable.setAll (state.values);
    targetBox.setTarget (state.target);
    controlTable.setLoudnessTarget (state.target);
    // The reference values have to be rounded as applyPreset() would round them, and only the
    // widgets can do that. They take the preset's values for a moment and then the state's again.
    if (state.presetId != chosenPresetId && state.presetId >= 1 && state.presetId <= (int) processor->presets.size())
    {
        const auto& p = processor->presets[(size_t) state.presetId - 1];
        // The preset as the widgets take it: shown, read back, then the state shown again.
        for (int slot = 0; slot < numControlSlots; ++slot)
            showControlValue (slot, p.controls[(size_t) slot]);
        for (int slot = 0; slot < numControlSlots; ++slot)
            presetValues[(size_t) slot] = getKnobValue (slot);
        // The same exception as in applyPreset(): the knob cannot show this quality, so the
        // preset's own number is the reference.
        if (p.controls[qualitySlot] > controlSpec (qualitySlot).maximum)
            presetValues[qualitySlot] = p.controls[qualitySlot];
        presetTarget = p.targetLufs;
        for (int slot = 0; slot < numControlSlots; ++slot)
            showControlValue (slot, state.values[(size_t) slot]);
        // Needed a second time: showing the preset's ceiling called sliderValueChanged(), which
        // wrote it into the table.
        controlTable.setAll (state.values);
    }
    chosenPresetId = state.presetId;
    // Without a notification, because comboBoxChanged() would apply the preset over the settings
    // just restored.
    presetBox.setSelectedId (state.presetId, juce::dontSendNotification);
    restoring = false;

    setKnobStartValues();
    prepareRealtimeChain();
    processor->updateParameters();
    // The restored state is where the next change starts from.
    shownState = currentState();
    presetBox.setModified (differsFromChosenPreset());
}

// Hands the current state to the history, where it becomes the redo step. Returns false when there
// was nothing to undo.
bool MainScene::undoControls()
{
    const auto state = history.undo (currentState());
    // Shown before the restore, during which a changed ceiling may still show a message of its
    // own.
    showMessage (state ? "UNDO" : "NOTHING TO UNDO");
    if (state)
        restoreState (*state);
    return state.has_value();
}

// The mirror of undoControls(): the current state goes back among the undo steps.
bool MainScene::redoControls()
{
    const auto state = history.redo (currentState());
    showMessage (state ? "REDO" : "NOTHING TO REDO");
    if (state)
        restoreState (*state);
    return state.has_value();
}

void MainScene::fillPresetBox (juce::NotificationType notification)
{
    presetBox.clear (notification);
    // The count and the list are kept apart, so the smaller one limits the loop.
    const int count = juce::jmin (processor->presetCount, (int) processor->presets.size());
    // Ids are list positions plus one, also where a nameless preset leaves a gap.
    for (int i = 1; i <= count; ++i)
        if (processor->presets[(size_t) i - 1].name.isNotEmpty())
            presetBox.addItem (processor->presets[(size_t) i - 1].name, i);
}

// Takes a list position, not an id. The notification comes later from the message loop;
// comboBoxChanged() then reads the id selected here and applies that preset, so the cleared box in
// between has no effect.
void MainScene::refreshPresetList (int index)
{
    fillPresetBox (juce::sendNotificationAsync);
    presetBox.setSelectedId (index + 1, juce::sendNotificationAsync);
}

// Takes in presets that were added to or removed from the stored list. Only the names are
// compared: if they are unchanged, the box, the history and the settings stay as they are.
void MainScene::rereadPresetFile()
{
    const auto names = [this]
    {
        juce::StringArray list;
        for (const auto& p : processor->presets)
            list.add (p.name);
        return list;
    };
    const auto before = names();
    // Kept by name, since the preset's place may differ after the reload; empty when no preset was
    // chosen.
    const auto chosenName = chosenPresetId >= 1 && chosenPresetId <= before.size() ? before[chosenPresetId - 1] : juce::String();
    loadPresetStore (processor);
    if (names() == before)
        return;

    // The list changes under the settings, which stay as they are; the chosen preset keeps
    // its place in the box by name. The undo steps name presets by place: they go.
    history = {};
    fillPresetBox (juce::dontSendNotification);
    // A preset that is gone gives -1, and so the id 0 for no chosen preset.
    const int index = chosenName.isNotEmpty() ? names().indexOf (chosenName) : -1;
    chosenPresetId = index + 1;
    presetBox.setSelectedId (chosenPresetId, juce::dontSendNotification);
    // The box goes on showing the name the settings came from, though the list no longer has it.
    if (chosenPresetId == 0)
        presetBox.setText (chosenName, juce::dontSendNotification);
    shownState = currentState();
    presetBox.setModified (chosenPresetId == 0 || differsFromChosenPreset());
}

// Opens the name dialog and returns at once. The window does not own the dialog: inputDialog keeps
// it after the window has closed, until the next call replaces it or the scene ends.
void MainScene::savePresetClicked()
{
    inputDialog = std::make_unique<InputDialogComponent>();
    inputDialog->owner = this;
    inputDialog->processor = processor;
    inputDialog->setBounds (0, 20, 300, 65);

    juce::DialogWindow::LaunchOptions options;
    options.content.setNonOwned (inputDialog.get());
    options.dialogTitle = "Save Preset Name";
    options.dialogBackgroundColour = juce::Colour (0xff000000);
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.launchAsync();
}

// Asks first, and erases from the callback when the user agrees. Nothing happens without a chosen
// preset, and a protected one gets a message instead.
void MainScene::erasePresetClicked()
{
    const int index = presetBox.getSelectedId() - 1;
    if (index < 0 || index >= (int) processor->presets.size())
        return;
    const Preset p = processor->presets[(size_t) index];

    if (p.isProtected)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Erase preset",
                                                "This preset is part of the program and cannot be deleted. Only user defined presets can be deleted!\n\nPreset: "
                                                    + p.name);
        return;
    }

    // The answer comes later from the message loop, when the scene may be gone; the pointer is
    // null then and the callback returns.
    juce::Component::SafePointer<MainScene> safeThis (this);
    const juce::String name = p.name;
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Delete Preset",
                                        "Are you sure you want to delete the preset: " + name, {}, {}, nullptr,
                                        juce::ModalCallbackFunction::create ([safeThis, index, name] (int result)
                                        {
                                            auto* scene = safeThis.getComponent();
                                            // A result of 0 is Cancel.
                                            if (result == 0 || scene == nullptr)
                                                return;
                                            auto& presets = scene->processor->presets;
                                            // The list is the one the question named.
                                            if (index >= (int) presets.size() || presets[(size_t) index].name != name)
                                                return;
                                            // List and count change together, because
                                            // fillPresetBox() goes by the smaller of the two.
                                            presets.erase (presets.begin() + index);
                                            scene->processor->presetCount -= 1;
                                            // The save may merge in another instance's presets: shown after it.
                                            InputDialogComponent::savePresetsOrTellTheUser (scene->processor);
                                            // The steps name presets by place in the list, which has moved.
                                            scene->history = {};
                                            // Selects the first preset, which is then applied to
                                            // the controls when the notification arrives.
                                            scene->refreshPresetList (0);
                                        }));
}

// The new value is the opposite of the table's, with 0.5 as the limit between off and on, and the
// button follows it. Each click is an undo step of its own.
void MainScene::truePeakClicked()
{
    const float value = controlTable.get (truePeakSlot) > 0.5f ? 0.0f : 1.0f;
    controlTable.set (truePeakSlot, value);
    truePeakButton.setToggled (value == 1.0f);
    controlsChanged (history.newGesture());
    processor->updateParameters();
}

// Reads what the widget of a slot shows now, which may differ from the table while a preset or an
// undo is being applied.
float MainScene::getKnobValue (int slot) const
{
    // getKnobs() is not const since it hands out changeable knobs; here they are only read.
    auto* self = const_cast<MainScene*> (this);
    if (slot >= 0 && slot < numKnobs)
        return self->getKnobs()[(size_t) slot]->normalisedValue;
    switch (slot)
    {
        case lowCutStereoSlot:    return optionsScene->monoBassKnob.normalisedValue;
        case loudnessReleaseSlot: return optionsScene->releaseKnob.normalisedValue;
        case ceilingSlot:         return (float) ceilingSlider.getValue();
        case truePeakSlot:        return truePeakButton.toggled ? 1.0f : 0.0f;
        default:                  return controlTable.get (slot);
    }
}

// The counterpart of getKnobValue(): moves the widget and leaves the table to the caller. The
// ceiling is the exception, as its notification runs sliderValueChanged() before this returns and
// writes the slot; callers therefore set restoring and write the table afterwards.
void MainScene::showControlValue (int slot, float value)
{
    if (slot >= 0 && slot < numKnobs)
    {
        getKnobs()[(size_t) slot]->setNormalisedValue (value);
        return;
    }
    switch (slot)
    {
        case lowCutStereoSlot:    optionsScene->monoBassKnob.setNormalisedValue (value); break;
        case loudnessReleaseSlot: optionsScene->releaseKnob.setNormalisedValue (value); break;
        case ceilingSlot:         ceilingSlider.setValue (value, juce::sendNotificationSync); break;
        case truePeakSlot:        truePeakButton.setToggled (value > 0.5f); break;
        default: break;
    }
}

// The text is made from the table, so the slot has to be written before this call. A slot without
// a text shows no message.
void MainScene::showControlFeedback (int slot)
{
    const auto text = feedbackText (slot, controlTable.snapshot());
    if (text.isNotEmpty())
        showMessage (text, widgetOf (slot));
}

// Only notes the new preset's place and counts the change; the box is not touched here. The count
// lets several additions be told from none.
void MainScene::presetAdded (int index)
{
    presetToSelect = index;
    presetListChanged += 1;
}
