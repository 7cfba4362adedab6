#pragma once

#include "engine/BackgroundJob.h"
#include "engine/IProcessor.h"
#include "ui/widgets/PlayerComponent.h"
#include "ui/scenes/SaveScene.h"
#include "ui/dialogs/InputDialogComponent.h"
#include "ui/dialogs/InstructionOverlayComponent.h"
#include "ui/dialogs/ProcessingScene.h"
#include "ui/dialogs/UserFeedbackComponent.h"
#include "ui/displays/Master.h"
#include "ui/displays/MasterFigures.h"
#include "ui/displays/RealTimeDisplay.h"
#include "ui/displays/WaveFormView.h"
#include "ui/displays/WaveformInteraction.h"
#include "ui/scenes/ControlHistory.h"
#include "ui/scenes/OptionsScene.h"
#include "ui/widgets/LoudnessMatchControl.h"
#include "ui/widgets/ReferencePanel.h"
#include "ui/widgets/LoudnessTargetBox.h"
#include "ui/widgets/CeilingSlider.h"
#include "ui/widgets/NavPanelButton.h"
#include "ui/widgets/PresetBox.h"
#include "ui/widgets/TamberloIcon.h"
#include "ui/widgets/TbButton.h"
#include "ui/widgets/TbKnob.h"
#include "ui/widgets/TbKnobLabel.h"
#include "ui/widgets/VxToggle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

// The working screen: the mastering controls, presets, transport, waveforms, meters and the
// overlay screens. It watches the processor's worker threads only by polling in its timer.
// [message thread]
class MainScene : public Components::VxComponent,
                  public TbKnobListener,
                  public TbButtonListener,
                  public ProcessorListener,
                  public juce::Slider::Listener,
                  public juce::Timer,
                  public juce::KeyListener,
                  public juce::FileDragAndDropTarget,
                  public juce::ComboBox::Listener,
                  public InputDialogOwner,
                  private JobObserver
{
public:
    static constexpr int numKnobs = 8;

    // useOpenGL: whether the spectrum may draw through OpenGL (tests pass false).
    explicit MainScene (std::shared_ptr<IProcessor> processor, bool useOpenGL = true);
    ~MainScene() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Controls and presets
    void knobValueChanged (TbKnob* knob) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void applyPreset (int id);
    // A preset prepares the live chain once; its widgets' changes do not update it meanwhile.
    bool applyingPreset = false;
    void refreshPresetList (int index);
    // Reads the preset file again (another instance may have changed it): the list follows,
    // the settings and the chosen preset stay. The window calls it when it becomes active.
    void rereadPresetFile();
    void savePresetClicked();
    void erasePresetClicked();
    void truePeakClicked();
    // Ctrl+Z and Ctrl+Shift+Z: the controls as before the last change, and back. Each says so
    // in the feedback line; false when there was nothing to go back (or forth) to.
    bool undoControls();
    bool redoControls();
    // The id of the preset last chosen (0 before the first), and whether the settings differ from it.
    int getChosenPreset() const noexcept { return chosenPresetId; }
    bool differsFromChosenPreset() const;

    // InputDialogOwner
    // The value a slot's widget shows (the table's for a slot without one).
    float getKnobValue (int slot) const override;
    // Puts a value on the slot's widget, without touching the table.
    void showControlValue (int slot, float value);
    // The slot's feedback message for the table's value.
    void showControlFeedback (int slot);
    void presetAdded (int index) override;
    std::optional<PresetMatch> presetMatch() const override;

    // Actions, modes and the timer
    void buttonClicked (TbButton* button) override;
    void childEvent (Components::VxComponent* source, int id, const void* data) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    using juce::Component::keyPressed;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void timerCallback() override;
    void processorStateChanged() override {}

    void browseForSourceFile();
    void openSourceFile (const juce::File& file);
    void processClicked();
    void setProcessMode();
    void setRealtimeMode();
    // Whether a load or a processing run of this scene has not ended yet.
    bool isBusy() const;
    // The loading bar: whether it shows, and the fraction of the track it shows as decoded.
    bool isShowingLoadProgress() const { return loadProgressBar.isVisible(); }
    double getLoadProgressShown() const { return loadProgressShown; }

    // A press forwarded by a waveform view seeks (and picks that view's buffer).
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void updateWaveformHighlight();
    // The "L" key: the last processed range becomes the looped selection.
    void restoreProcessedRange();
    // Stops a processing run; the previous master stays. Escape and the screen's Cancel.
    void cancelProcessing();

    std::array<TbKnob*, numKnobs> getKnobs();
    std::array<TbKnobLabel*, numKnobs> getKnobLabels();

    // Painted areas, computed by resized.
    juce::Rectangle<int> header, knobPanel, waveformPanel, orangeSquare, bottomPanel, meterColumn;

    TbKnob lowCutKnob { 1.0f };
    TbKnobLabel lowCutLabel;
    TbKnob subKnob { 1.0f };
    TbKnobLabel subLabel;
    TbKnob bodyKnob { 1.0f };
    TbKnobLabel bodyLabel;
    TbKnob clarityKnob { 1.0f };
    TbKnobLabel clarityLabel;
    TbKnob brightnessKnob { 1.0f };
    TbKnobLabel brightnessLabel;
    TbKnob loudnessKnob { 1.0f };
    TbKnobLabel loudnessLabel;
    TbKnob compressorKnob { 1.0f };
    TbKnobLabel compressorLabel;
    TbKnob qualityKnob { 1.0f };
    TbKnobLabel qualityLabel;
    TbButton processButton;
    TbButton saveButton;
    TbButton savePresetButton;
    TbButton erasePresetButton;
    TbButton truePeakButton;
    std::shared_ptr<Components::Modules::RealTimeDisplay> realTimeDisplay;
    juce::Label processModeLabel;
    juce::Label realtimeModeLabel;
    Components::VxToggle modeToggle { this };
    PlayerComponent player;
    Components::Modules::WaveFormView sourceView;
    Components::Modules::WaveFormView processedView;
    // Presses, drags and the selection on the two views; holds the selection flag.
    std::unique_ptr<Components::Modules::WaveformInteraction> waveforms;
    UserFeedbackComponent feedback;
    PresetBox presetBox;
    CeilingSlider ceilingSlider;
    juce::Label ceilingLabel;
    juce::Label sampleRateLabel;
    juce::ComboBox sampleRateBox;
    NavPanelButton browseNavButton { this };
    NavPanelButton optionsNavButton { this };
    Components::Console::Master masterMeter { this };
    // The last run's figures, in the free strip under the knobs.
    Components::Modules::MasterFigures masterFigures;
    std::unique_ptr<ProcessingScene> processingScene;
    std::unique_ptr<OptionsScene> optionsScene;
    std::unique_ptr<SaveScene> saveScene;
    std::shared_ptr<IProcessor> processor;
    int presetListChanged = 0;
    int presetToSelect = 0;
    std::unique_ptr<InputDialogComponent> inputDialog;
    InstructionOverlayComponent instructionOverlay { "Drag and Drop source audio file here or click browse!" };
    ProcessInstructionOverlay processInstructionOverlay { "Highlight and process or process the entire track!" };
    std::unique_ptr<TamberloIcon> tamberloIcon;
    juce::Component logoBox;
    // Target loudness of the offline run (bottom row) and loudness-matched A/B (header).
    LoudnessTargetBox targetBox;
    LoudnessMatchControl matchControl;
    // REFERENCE, MATCH TO REFERENCE and AMOUNT (under the knobs, beside the last run's figures);
    // only with a processor that masters.
    std::unique_ptr<ReferencePanel> referencePanel;
    // Shows the tooltips of the scene's buttons; a child, so it needs no window of its own.
    juce::TooltipWindow tooltipWindow { this, 600 };

    static constexpr const char* programName = "Tamberlo II";

private:
    void buildKnobs();
    void buildHeader();
    void buildBottomRow();
    void buildScreens();
    void stateChanged (int newState);
    void sourceLoaded();
    void processingStarted();
    void processedReady();
    void processingCancelled();
    void finishLoad (const JobOutcome& outcome);
    void startProcessing();
    // A feedback message beside the widget it is about (a knob's value above the knob), or
    // at the top of the waveforms when it is about nothing in particular.
    void showMessage (const juce::String& text, const juce::Component* about = nullptr);
    // The component a slot's message is shown beside: its knob's label, the ceiling slider.
    const juce::Component* widgetOf (int slot);
    void buildLoudnessControls();
    void refreshMatchTrim();

    // Undo: every change of the controls goes through controlsChanged with its gesture's key.
    ControlHistory::State currentState() const;
    void controlsChanged (std::uint64_t gesture);
    void restoreState (const ControlHistory::State& state);
    // Double clicks return the knobs to the chosen preset's values.
    void setKnobStartValues();
    void prepareRealtimeChain();
    void fillPresetBox (juce::NotificationType notification);
    ControlHistory history;
    ControlHistory::State shownState; // the controls as last recorded
    ControlValues presetValues {};     // the chosen preset as the widgets took it
    std::optional<float> presetTarget;
    int chosenPresetId = 0;
    bool restoring = false;
    int ceilingGesture = 0;
    bool ceilingDragging = false;

    // JobObserver, on the job's thread: each hands over to the message thread.
    void jobStage (const std::string&) override;
    void jobProgress (float, float) override;
    void jobFinished (const JobOutcome& outcome) override;
    // [message thread] The job's end, as it told it.
    void workFinished (const JobOutcome& outcome);
    void showProgress();

    // Loads and processing runs, one at a time; what it does is `work`. [message thread]
    enum class Work
    {
        none,
        loading,
        processing
    };
    std::unique_ptr<BackgroundJob> job;
    Work work = Work::none;
    // [job thread sets, message thread clears] A progress repaint is on its way.
    std::atomic<bool> progressPosted { false };
    // A long track takes a while to decode: the bar over the source view says how far it got.
    std::atomic<float> jobFraction { 0.0f }; // [job thread writes]
    double loadProgressShown = 0.0;         // [message thread]
    juce::ProgressBar loadProgressBar { loadProgressShown };
    // What the header buttons were before a load, restored if the load fails.
    bool processEnabledBeforeLoad = false, saveEnabledBeforeLoad = false, toggleEnabledBeforeLoad = true;
    float sourceAlphaBeforeLoad = 1.0f, processedAlphaBeforeLoad = 1.0f;
    juce::File fileBeingLoaded;
    // The processed rate before a run set the new one; a cancelled run gives it back.
    double processedRateBeforeRun = 0.0;
    // Length and rate of the track before the load: a selection survives a track as long.
    int lengthBeforeLoad = 0;
    double rateBeforeLoad = 0.0;

    std::unique_ptr<juce::Drawable> logo;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainScene)
};
