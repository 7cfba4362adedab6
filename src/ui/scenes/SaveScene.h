#pragma once

#include "engine/IProcessor.h"
#include "export/AudioExportWriter.h"
#include "ui/widgets/TbButton.h"
#include "ui/widgets/TbCloseButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The export screen over the main screen: bit depth, dithering and file type, then SAVE asks
// for a file and writes the processed track there. It keeps its choices between showings.
// [message thread]
class SaveScene : public juce::Component,
                  public TbButtonListener,
                  public TbCloseButtonListener
{
public:
    SaveScene();
    ~SaveScene() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    void buttonClicked (TbButton* button) override;
    void closeButtonPressed (TbCloseButton* button) override;

    // Opens the "Save as" dialog at the proposed file; a chosen file goes to saveTo.
    void launchSaveDialog();
    // Writes the processed track to file with the current choices. On success the screen
    // hides; on failure it stays open and a message box gives the reason.
    ExportResult saveTo (const juce::File& file);

    // Where the dialog starts: <base>.tamberlo.<extension> in the source's folder.
    juce::File proposedFile() const;
    juce::String filePattern() const { return "*." + extension; }
    ExportSettings currentSettings() const;

    juce::Colour backgroundColour { 0xee272b2e };
    std::shared_ptr<IProcessor> processor;

    juce::Label bitDepthLabel;
    TbButton bit16Button, bit24Button, bit32Button;
    juce::Label fileTypeLabel;
    TbButton wavButton, aiffButton;
    juce::Label ditheringLabel;
    juce::ComboBox ditheringBox;
    TbButton exportButton;
    int bitDepth = 16;
    juce::String extension = "wav";
    TbCloseButton closeButton;
    // The operating system's dialog where there is one; JUCE's own otherwise.
    bool useNativeDialog = true;

private:
    void chooseBitDepth (TbButton& clicked, int depth);
    void chooseFileType (TbButton& clicked, const juce::String& newExtension);
    void releaseExportButton();

    // Alive while its dialog is open.
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveScene)
};
