/*
 * Collects the export choices and runs one save at a time. SAVE leads through launchSaveDialog()
 * to saveTo(), which takes a snapshot of the choices and starts a job on a worker thread. The job
 * reports back through jobProgress() and jobFinished(), which pass their news to the message
 * thread, where the progress is drawn and saveFinished() puts the screen back in order. The flag
 * saving, touched on the message thread alone, ties this together: while it is set the screen
 * cannot be closed by hand and no second save starts.
 */
#include "ui/scenes/SaveScene.h"

#include "base/ControlTable.h"
#include "ui/scenes/MessageThreadHandOver.h"
#include "ui/scenes/ProgramSettings.h"

#include <cmath>
#include <iostream>

namespace
{
void setUpLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setEditable (false, false, false);
}

void setUpButton (TbButton& button, const std::string& caption, bool toggled, TbButtonListener* listener)
{
    button.setText (caption);
    button.listener = listener;
    button.setToggled (toggled);
}
}

SaveScene::SaveScene()
{
    setUpLabel (bitDepthLabel, "Bit depth:");
    addAndMakeVisible (bitDepthLabel);

    setUpButton (bit16Button, "16bit", true, this);
    setUpButton (bit24Button, "24bit", false, this);
    setUpButton (bit32Button, "32bit", false, this);
    addAndMakeVisible (bit16Button);
    addAndMakeVisible (bit24Button);
    addAndMakeVisible (bit32Button);

    setUpLabel (fileTypeLabel, "Target file type:");
    addAndMakeVisible (fileTypeLabel);

    setUpButton (wavButton, ".wav", true, this);
    setUpButton (aiffButton, ".aiff", false, this);
    setUpButton (flacButton, ".flac", false, this);
    setUpButton (mp3Button, ".mp3", false, this);
    for (auto* b : { &wavButton, &aiffButton, &flacButton, &mp3Button })
        addAndMakeVisible (b);
    flacButton.setTooltip ("FLAC, 16 or 24 bits: the same samples as the WAV, smaller");
    mp3Button.setTooltip ("MP3 at 320 kbps; its decoded true peak is kept under the ceiling");

    const std::pair<juce::Label*, const char*> tagLabels[] = { { &titleLabel, "Title:" }, { &artistLabel, "Artist:" },
                                                               { &albumLabel, "Album:" } };
    for (const auto& [label, text] : tagLabels)
    {
        setUpLabel (*label, text);
        addAndMakeVisible (label);
    }
    for (auto* editor : { &titleEditor, &artistEditor, &albumEditor })
    {
        addAndMakeVisible (editor);
        // Escape in a tag field does what it does anywhere on this screen.
        editor->onEscapeKey = [this] { escapePressed(); };
        editor->setWantsKeyboardFocus (true);
        editor->setMouseClickGrabsKeyboardFocus (true);
    }

    setUpLabel (ditheringLabel, "Target dithering:");
    addAndMakeVisible (ditheringLabel);

    // The item ids are the DitherType values themselves, so currentSettings() can cast the
    // selected id back. A ComboBox reserves id 0 for "nothing selected", so no dither type offered
    // here may have the value 0.
    ditheringBox.addItem ("None", (int) DitherType::none);
    ditheringBox.addItem ("Rectangular", (int) DitherType::rectangular);
    ditheringBox.addItem ("Triangular", (int) DitherType::triangular);
    ditheringBox.addItem ("POW-r2", (int) DitherType::powR2);
    ditheringBox.setSelectedId ((int) DitherType::none, juce::dontSendNotification);
    addAndMakeVisible (ditheringBox);

    exportButton.normalBorder = juce::Colour (0xff4a61af);
    exportButton.borderThickness = 0.0f;
    setUpButton (exportButton, "SAVE", false, this);
    addAndMakeVisible (exportButton);

    closeButton.listener = this;
    addAndMakeVisible (closeButton);

    job = std::make_unique<BackgroundJob> (std::cout);
}

// The job calls back into this object and uses jobFraction and progressPosted. Both are declared
// after job, so they would be destroyed before it if it were left to the automatic order; ending
// it here keeps them alive for its last calls.
SaveScene::~SaveScene()
{
    // A save still running stops; the file it would have replaced stays as it was.
    job.reset();
}

// Shared by paint() and the partial repaint in jobProgress(), so it has to cover all that is drawn
// for the progress: 200 pixels of bar, a gap of 5 and 35 for the percentage make the 240 here.
juce::Rectangle<int> SaveScene::progressArea() const
{
    return { exportButton.getRight() + 10, exportButton.getY(), 240, exportButton.getHeight() };
}

void SaveScene::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    if (! saving)
        return;

    // The processing screen's bar, and the percentage beside it.
    const auto area = progressArea();
    const juce::Rectangle<int> barTrack (area.getX(), area.getCentreY() - 2, 200, 5);
    g.setColour (juce::Colour (0xff000000));
    g.fillRect (barTrack);
    g.setColour (juce::Colour (0xff0066ff));
    // The filled part is rounded to whole pixels: a fraction of 0.5 fills 100 of the 200.
    g.fillRect (barTrack.withWidth ((int) std::lround (shownProgress * (float) barTrack.getWidth())));
    g.setColour (juce::Colour (0xffffffff));
    g.setFont (11.0f);
    g.drawText (juce::String (std::lround (shownProgress * 100.0f)) + "%", barTrack.getRight() + 5, area.getY(), 35,
                area.getHeight(), juce::Justification::centredLeft, false);
}

void SaveScene::resized()
{
    const int w = getWidth();
    const int labelWidth = juce::jmax (0, w - 600);

    closeButton.setBounds (w - 52, 20, 32, 32);

    // The stack shrinks from the bottom when less than its nominal height is left.
    juce::Rectangle<int> stack (300, 100, labelWidth, juce::jmax (0, getHeight() - 200));
    // Cuts the next row off the top of what is left, or a lower one when too little remains. The
    // rows and gaps below need 260 pixels, so the full layout takes a height of 460; at 440 the
    // stack has 240, the first 230 go to the rows above and SAVE is left with 10.
    auto row = [&stack] (int height) { return stack.removeFromTop (height); };

    bitDepthLabel.setBounds (row (30));
    // The top is read before the row is cut off, since cutting moves it down. Buttons standing
    // side by side then share this y and height.
    const int bitRowY = stack.getY();
    const int bitRowHeight = row (25).getHeight();
    row (20);
    ditheringLabel.setBounds (row (30));
    const int ditherY = stack.getY();
    ditheringBox.setBounds (300, ditherY, 160, row (25).getHeight());
    row (20);
    fileTypeLabel.setBounds (row (30));
    const int typeRowY = stack.getY();
    const int typeRowHeight = row (25).getHeight();
    row (25);
    const int saveY = stack.getY();
    exportButton.setBounds (300, saveY, 100, row (30).getHeight());

    // Columns are 105 apart: 100 for the button and 5 for the gap.
    bit16Button.setBounds (300, bitRowY, 100, bitRowHeight);
    bit24Button.setBounds (405, bitRowY, 100, bitRowHeight);
    bit32Button.setBounds (510, bitRowY, 100, bitRowHeight);
    wavButton.setBounds (300, typeRowY, 100, typeRowHeight);
    aiffButton.setBounds (405, typeRowY, 100, typeRowHeight);
    flacButton.setBounds (510, typeRowY, 100, typeRowHeight);
    mp3Button.setBounds (615, typeRowY, 100, typeRowHeight);

    // The tags beside the choices, right of the stack.
    const int tagX = 640;
    const std::pair<juce::Label*, juce::TextEditor*> rows[] = { { &titleLabel, &titleEditor }, { &artistLabel, &artistEditor },
                                                                { &albumLabel, &albumEditor } };
    int y = 100;
    for (const auto& [label, editor] : rows)
    {
        label->setBounds (tagX, y, 60, 25);
        // The field begins at x = 700 and ends 80 pixels before the right edge; in a window too
        // narrow for that its width is 0, not negative.
        editor->setBounds (tagX + 60, y, juce::jmax (0, w - tagX - 140), 25);
        y += 35;
    }
}

void SaveScene::visibilityChanged()
{
    if (isVisible())
        readSourceTags();
}

// Compares by path, so showing the screen again for the same source keeps what the user typed,
// while another path replaces it. With no source at all the path is empty, as tagsReadFrom is at
// the start, and nothing is read.
void SaveScene::readSourceTags()
{
    const juce::String source = processor != nullptr ? processor->filePath : juce::String();
    if (source == tagsReadFrom)
        return;
    tagsReadFrom = source;
    // Emptied before reading, so a source without readable tags clears the fields and does not
    // inherit those of the track before it.
    sourceTags = {};
    juce::String warning;
    if (juce::File::isAbsolutePath (source))
        if (const auto tags = AudioTags::read (juce::File (source), warning))
            sourceTags = *tags;
    titleEditor.setText (sourceTags.get ("title"), false);
    artistEditor.setText (sourceTags.get ("artist"), false);
    albumEditor.setText (sourceTags.get ("album"), false);
    if (warning.isNotEmpty())
        std::cerr << warning << std::endl;
}

void SaveScene::mouseDown (const juce::MouseEvent& e)
{
    // The screen stays while it saves: its progress is shown there.
    if (e.eventComponent == this && ! saving)
        setVisible (false);
}

// Escape calls this directly, without a click, so visibility and the enabled state are checked
// here as well as the button.
void SaveScene::closeButtonPressed (TbCloseButton* button)
{
    if (button == &closeButton && isVisible() && closeButton.isEnabled() && ! saving)
        setVisible (false);
}

// Cancelling changes no state here: saving stays set until the job reports its end and
// saveFinished() runs.
void SaveScene::escapePressed()
{
    if (saving)
        job->cancel();
    else
        closeButtonPressed (&closeButton);
}

void SaveScene::buttonClicked (TbButton* button)
{
    if (button == nullptr || ! button->isEnabled())
        return;

    if (button == &bit16Button)
        chooseBitDepth (bit16Button, 16);
    else if (button == &bit24Button)
        chooseBitDepth (bit24Button, 24);
    else if (button == &bit32Button)
        chooseBitDepth (bit32Button, 32);
    else if (button == &wavButton)
        chooseFileType (wavButton, "wav");
    else if (button == &aiffButton)
        chooseFileType (aiffButton, "aiff");
    else if (button == &flacButton)
        chooseFileType (flacButton, "flac");
    else if (button == &mp3Button)
        chooseFileType (mp3Button, "mp3");
    else if (button == &exportButton && ! saving)
    {
        // SAVE stays lit while the dialog is open and while the file is written.
        // releaseExportButton() turns it off when the dialog is cancelled or the save ends,
        // whichever way it ends.
        exportButton.setToggled (true);
        launchSaveDialog();
    }
}

void SaveScene::chooseBitDepth (TbButton& clicked, int depth)
{
    bitDepth = depth;
    for (auto* b : { &bit16Button, &bit24Button, &bit32Button })
        b->setToggled (b == &clicked);
    // No dither is added at 32 bits, so the choice is shown as unavailable.
    ditheringBox.setEnabled (depth != 32);
}

// Also decides which other choices make sense for the type. The depth is lowered for FLAC before
// the last line reads it: 32 bits with FLAC becomes 24, and dithering is available again. MP3 only
// disables the depth buttons and leaves bitDepth alone, so going from 32-bit WAV to MP3 and back
// gives 32 bits again.
void SaveScene::chooseFileType (TbButton& clicked, const juce::String& newExtension)
{
    extension = newExtension;
    for (auto* b : { &wavButton, &aiffButton, &flacButton, &mp3Button })
        b->setToggled (b == &clicked);
    // FLAC holds up to 24 bits; an MP3 has no word length and no dither.
    if (extension == "flac" && bitDepth == 32)
        chooseBitDepth (bit24Button, 24);
    bit32Button.setEnabled (extension != "flac" && extension != "mp3");
    for (auto* b : { &bit16Button, &bit24Button })
        b->setEnabled (extension != "mp3");
    ditheringBox.setEnabled (extension != "mp3" && bitDepth != 32);
}

void SaveScene::releaseExportButton()
{
    exportButton.setToggled (false);
}

juce::File SaveScene::proposedFile() const
{
    const juce::String base = processor != nullptr ? processor->baseName : juce::String();
    const juce::String sourceFolder = processor != nullptr ? processor->folderPath : juce::String();
    const auto name = AudioExportWriter::proposedFileName (base.isNotEmpty() ? base : juce::String ("untitled"), extension);

    // The folder of the last save through the dialog; else the source's; else, with nothing
    // loaded from a real folder yet, where the user keeps documents.
    auto folder = juce::File::isAbsolutePath (sourceFolder) ? juce::File (sourceFolder)
                                                            : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The folder found so far is only the fallback: a remembered folder wins while it exists, and
    // one deleted since then gives way to the source's.
    folder = ProgramSettings::forProgram().getFolder (ProgramSettings::saveFolderKey, folder);
    return folder.getChildFile (name);
}

ExportSettings SaveScene::currentSettings() const
{
    ExportSettings settings;
    settings.bitDepth = bitDepth;
    settings.extension = extension;
    const int id = ditheringBox.getSelectedId();
    // Anything outside the known range, such as the 0 of an empty selection, becomes none, so the
    // cast cannot yield a value the enum lacks.
    settings.dither = (id >= (int) DitherType::none && id <= (int) DitherType::powR2) ? (DitherType) id : DitherType::none;
    settings.codecCeilingDb = controlTable.get (ceilingSlot);
    // The source's tags go in first and the three fields over them; the other way round, the
    // user's edits would be lost.
    settings.tags = sourceTags;
    settings.tags.set ("title", titleEditor.getText());
    settings.tags.set ("artist", artistEditor.getText());
    settings.tags.set ("album", albumEditor.getText());
    return settings;
}

void SaveScene::launchSaveDialog()
{
    // launchAsync() returns at once, so the chooser has to be a member; a local one would be
    // destroyed with its dialog still open.
    chooser = std::make_unique<juce::FileChooser> ("Save as", proposedFile(), filePattern(), useNativeDialog);

    const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting;

    // The dialog may outlast this screen, so the callback holds a SafePointer, which turns null
    // when the component is deleted.
    chooser->launchAsync (flags, [safeThis = juce::Component::SafePointer<SaveScene> (this)] (const juce::FileChooser& fc)
    {
        if (safeThis == nullptr)
            return;
        const auto chosen = fc.getResult();
        if (chosen == juce::File())
            safeThis->releaseExportButton();
        else
        {
            // Remembered before the save is tried, so the next dialog opens in this folder even if
            // the save fails.
            ProgramSettings::forProgram().rememberFolder (ProgramSettings::saveFolderKey, chosen);
            safeThis->saveTo (chosen);
        }
    });
}

bool SaveScene::saveTo (const juce::File& file)
{
    if (saving)
        return false;
    // A shared copy keeps the buffer alive even if a new run replaces it meanwhile.
    const std::shared_ptr<const juce::AudioBuffer<float>> buffer = processor != nullptr ? processor->processedBuffer : nullptr;
    const double rate = processor != nullptr ? processor->processedSampleRate : 44100.0;

    lastResult = {};
    jobFraction.store (0.0f);
    shownProgress = 0.0f;
    savingTo = file;
    // Taken once, before the job starts. The tag fields stay editable during a save, and what is
    // typed there from now on counts for the next one.
    const auto settings = currentSettings();
    // A refusal ends in saveFinished() like a failed job, though none was started, so the result,
    // the buttons and the message box are handled in one place.
    if (const auto why = settings.refusal (rate); why.isNotEmpty())
    {
        saveFinished ({ JobOutcome::failed, "Could not save " + file.getFullPathName() + ": " + why });
        return false;
    }
    // Each save gets its own result object, shared with the callback given to the task. The
    // callback holds this pointer and not the screen, so it can store the result without touching
    // any member.
    jobResult = std::make_shared<ExportResult>();
    auto task = AudioExportWriter::saveTask (buffer, rate, file, settings, [result = jobResult] (const ExportResult& r) { *result = r; });
    if (! job->start (std::move (task), this))
    {
        saveFinished ({ JobOutcome::failed, "Could not save " + file.getFullPathName() + ": no thread could be started" });
        return false;
    }
    // The end of even a very short save is handled on the message thread, which is busy here until
    // this function returns, so saveFinished() cannot run before the screen has been switched to
    // saving.
    showSaving (true);
    return true;
}

void SaveScene::showSaving (bool on)
{
    saving = on;
    // Nothing that starts another save or hides the progress while one runs.
    for (juce::Component* c : { (juce::Component*) &exportButton, (juce::Component*) &closeButton,
                                (juce::Component*) &ditheringBox, (juce::Component*) &bit16Button, (juce::Component*) &bit24Button,
                                (juce::Component*) &bit32Button, (juce::Component*) &wavButton, (juce::Component*) &aiffButton,
                                (juce::Component*) &flacButton, (juce::Component*) &mp3Button })
        c->setEnabled (! on);
    // The loop above enabled every control. Choosing the current type again takes back those it
    // does not allow, such as 32 bits for FLAC, or the depths and dithering for MP3.
    if (! on)
        chooseFileType (extension == "aiff" ? aiffButton : extension == "flac" ? flacButton : extension == "mp3" ? mp3Button : wavButton,
                        extension);
    repaint();
}

void SaveScene::jobProgress (float overall, float)
{
    jobFraction.store (overall);
    handProgressToMessageThread (this, &SaveScene::progressPosted, [] (SaveScene& scene)
    {
        scene.shownProgress = scene.jobFraction.load();
        scene.repaint (scene.progressArea());
    });
}

void SaveScene::jobFinished (const JobOutcome& outcome)
{
    // The outcome is captured by value, because the reference belongs to the job's call and may be
    // gone when the message thread gets here.
    handToMessageThread (this, [outcome] (SaveScene& scene) { scene.saveFinished (outcome); });
}

void SaveScene::saveFinished (const JobOutcome& outcome)
{
    // Joined first: the worker has then finished writing *jobResult, and reading it below needs no
    // lock.
    job->join();
    showSaving (false);
    releaseExportButton();
    lastResult = {};
    lastResult.ok = outcome.kind == JobOutcome::done;
    lastResult.error = outcome.error;
    lastResult.cancelled = outcome.kind == JobOutcome::cancelled;
    // Still null when the very first save is refused before a job is prepared.
    if (jobResult != nullptr)
    {
        lastResult.decodedTruePeakDb = jobResult->decodedTruePeakDb;
        lastResult.encodings = jobResult->encodings;
    }

    if (lastResult.ok)
    {
        std::cout << "Saved " << savingTo.getFullPathName() << std::endl;
        // Hidden before the message goes out, as onMessage shows its text over the main screen.
        setVisible (false);
        juce::String message = "Saved " + savingTo.getFileName();
        // Present only when the export measured it; a value of -1.0234 reads "(decoded true peak
        // -1.02 dBTP)".
        if (lastResult.decodedTruePeakDb)
            message << " (decoded true peak " << juce::String (*lastResult.decodedTruePeakDb, 2) << " dBTP)";
        if (onMessage != nullptr)
            onMessage (message);
    }
    else if (lastResult.cancelled)
    {
        std::cout << "Save cancelled: " << savingTo.getFullPathName() << std::endl;
        if (onMessage != nullptr)
            onMessage ("SAVE CANCELLED");
    }
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Save failed", lastResult.error, {},
                                                this);
}
