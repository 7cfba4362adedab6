#pragma once

#include "engine/IProcessor.h"
#include "export/AudioExportWriter.h"
#include "ui/widgets/TbButton.h"
#include "ui/widgets/TbCloseButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

// The export screen over the main screen: bit depth, dithering and file type, then SAVE asks
// for a file and writes the processed track there on a worker thread, with its progress under
// the button. It keeps its choices between showings. [message thread]
class SaveScene : public juce::Component,
                  public TbButtonListener,
                  public TbCloseButtonListener,
                  private JobObserver
{
public:
    SaveScene();
    ~SaveScene() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    // Shown: the source's tags fill the tag fields (once per source; edits are kept).
    void visibilityChanged() override;

    void buttonClicked (TbButton* button) override;
    void closeButtonPressed (TbCloseButton* button) override;

    // Opens the "Save as" dialog at the proposed file; a chosen file goes to saveTo.
    void launchSaveDialog();
    // Starts writing the processed track to file with the current choices; false, with nothing
    // started, while a save runs. At its end the screen hides and onMessage says "Saved <name>";
    // on failure it stays open and a message box gives the reason.
    bool saveTo (const juce::File& file);
    bool isSaving() const { return saving; }
    // How the last save ended (ok is false until one has).
    const ExportResult& getLastResult() const { return lastResult; }
    // Fraction of the running save written so far.
    float getSaveProgress() const { return shownProgress; }
    // Escape: stops a running save (the old file stays), or else closes the screen.
    void escapePressed();

    // Where the dialog starts: <base>.tamberlo.<extension> in the folder of the last save through
    // the dialog (kept between runs), else in the source's folder.
    juce::File proposedFile() const;
    juce::String filePattern() const { return "*." + extension; }
    ExportSettings currentSettings() const;

    juce::Colour backgroundColour { 0xee272b2e };
    std::shared_ptr<IProcessor> processor;

    juce::Label bitDepthLabel;
    TbButton bit16Button, bit24Button, bit32Button;
    juce::Label fileTypeLabel;
    TbButton wavButton, aiffButton, flacButton, mp3Button;
    // The master's title, artist and album, from the source's tags and editable; the source's
    // other tags (track, date, genre, comment) go with them unchanged.
    juce::Label titleLabel, artistLabel, albumLabel;
    juce::TextEditor titleEditor, artistEditor, albumEditor;
    juce::Label ditheringLabel;
    juce::ComboBox ditheringBox;
    TbButton exportButton;
    int bitDepth = 16;
    juce::String extension = "wav";
    TbCloseButton closeButton;
    // The operating system's dialog where there is one; JUCE's own otherwise.
    bool useNativeDialog = true;
    // Short messages over the main screen ("Saved song.tamberlo.wav").
    std::function<void (const juce::String&)> onMessage;

private:
    void chooseBitDepth (TbButton& clicked, int depth);
    void chooseFileType (TbButton& clicked, const juce::String& newExtension);
    void releaseExportButton();
    void readSourceTags();

    // JobObserver, on the job's thread: hand over to the message thread.
    void jobProgress (float overall, float) override;
    void jobFinished (const JobOutcome& outcome) override;
    void saveFinished (const JobOutcome& outcome);
    void showSaving (bool on);
    juce::Rectangle<int> progressArea() const;

    // Alive while its dialog is open.
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<BackgroundJob> job;
    bool saving = false;
    juce::File savingTo;
    ExportResult lastResult;
    AudioTags sourceTags;
    juce::String tagsReadFrom;
    // [job thread writes before the job ends, message thread reads after] the write's result.
    std::shared_ptr<ExportResult> jobResult;
    float shownProgress = 0.0f;
    // [job thread writes, message thread reads] The latest fraction, and whether a repaint for it is queued.
    std::atomic<float> jobFraction { 0.0f };
    std::atomic<bool> progressPosted { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveScene)
};
