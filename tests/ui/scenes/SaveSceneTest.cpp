/*
 * Drives a SaveScene through its handlers and saveTo, then reads the written files back to check
 * format, bit depth and samples. Saving runs on a worker, so the tests pump the message loop until
 * isSaving turns false before they look at the result, the screen or the file. The fixture
 * supplies a short processed track and a temporary folder, and its destructor closes message boxes
 * and dialogs so that the next test starts without them. Failed, cancelled and finished saves are
 * told apart by the last result and by what is left in the folder.
 */
#include "ui/scenes/SaveScene.h"
#include "support/TestAudio.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using testaudio::TempFolder;

namespace
{
using uitest::pump;

// Returns false if the condition is still unmet at the limit, so callers that depend on it assert
// the result. The long save further down needs more time and passes its own limit to the uitest
// version.
template <typename Condition>
bool pumpUntil (Condition done)
{
    return uitest::pumpUntil (done, 3000);
}

// JUCE numbers modal components from the front, so this finds the frontmost one of the wanted
// type, even behind modals of other types, or returns null.
template <typename ModalType>
ModalType* topModal()
{
    auto* modals = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modals->getNumModalComponents(); ++i)
        if (auto* c = dynamic_cast<ModalType*> (modals->getModalComponent (i)))
            return c;
    return nullptr;
}

// Ends every modal component (alerts, dialogs) so that no test leaves one behind.
void dismissModals()
{
    auto* modals = juce::ModalComponentManager::getInstance();
    while (modals->getNumModalComponents() > 0)
    {
        auto* c = modals->getModalComponent (0);
        // 0 is the result JUCE dialogs give when dismissed without a choice, so closing a file
        // dialog this way doesn't start a save.
        c->exitModalState (0);
        // Waits until this component is no longer the front one, so that the loop moves on to the
        // next instead of ending the same one again.
        pumpUntil ([&] { return modals->getNumModalComponents() == 0 || modals->getModalComponent (0) != c; });
    }
}

// Gives an empty buffer if the file can't be opened as audio, and then leaves the optional outputs
// as they were. Callers therefore start them at 0 or empty, values that no expectation accepts.
juce::AudioBuffer<float> readAll (const juce::File& file, juce::String* formatName = nullptr, double* rate = nullptr,
                                  int* bits = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    if (formatName != nullptr)
        *formatName = reader->getFormatName();
    if (rate != nullptr)
        *rate = reader->sampleRate;
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

// Compares exactly, without a tolerance. Two empty buffers count as equal, so assert that the
// saves succeeded before relying on a match between files.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

// A processed track of song.wav in a temporary folder, on a visible screen.
struct SaveSceneFixture : ::testing::Test
{
    SaveSceneFixture()
    {
        // 9600 samples at 48000 Hz last 0.2 s. The sine peaks at 0.5 and the noise adds at most
        // 0.01, so the track stays below full scale and clipping plays no part in the comparisons.
        auto track = std::make_shared<juce::AudioBuffer<float>> (testaudio::sine (2, 9600, 48000.0, 440.0, 0.5f));
        std::mt19937 random (3);
        std::uniform_real_distribution<float> dist (-0.01f, 0.01f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < track->getNumSamples(); ++i)
                track->addSample (c, i, dist (random));

        processor = std::make_shared<IProcessor>();
        processor->processedBuffer = track;
        processor->processedSampleRate = 48000.0;
        processor->baseName = "song";
        // Ends with a separator because the scene receives the folder as text; proposedFile is
        // expected to return a file directly inside it.
        processor->folderPath = folder.folder.getFullPathName() + juce::File::getSeparatorString();

        scene.processor = processor;
        scene.setBounds (0, 0, 1040, 540);
        scene.setVisible (true);
    }

    // Runs before the members are destroyed, so the scene still exists while its modals are closed
    // and pending messages are handled.
    ~SaveSceneFixture() override { dismissModals(); }

    // Skips the mouse and calls the scene's handler directly, so ignoring a disabled button is up
    // to the scene.
    void click (TbButton& button) { scene.buttonClicked (&button); }

    // A save from start to end, as the screen's worker does it.
    ExportResult save (const juce::File& target)
    {
        // If saveTo refuses, nothing is pumped and the result returned is that of the save before.
        // A save that takes longer than the pump limit also returns before its own result is in.
        if (scene.saveTo (target))
            pumpUntil ([this] { return ! scene.isSaving(); });
        return scene.getLastResult();
    }

    TempFolder folder;
    std::shared_ptr<IProcessor> processor;
    SaveScene scene;
};
}

TEST_F (SaveSceneFixture, LaysOutTheChoicesAt1040x540)
{
    using R = juce::Rectangle<int>;
    // The stack starts 300 from the left and ends 300 before the right edge, which gives the
    // labels 1040 - 600 = 440.
    const std::pair<juce::Component*, R> expected[] = {
        { &scene.closeButton, R (988, 20, 32, 32) },     { &scene.bitDepthLabel, R (300, 100, 440, 30) },
        { &scene.bit16Button, R (300, 130, 100, 25) },   { &scene.bit24Button, R (405, 130, 100, 25) },
        { &scene.bit32Button, R (510, 130, 100, 25) },   { &scene.ditheringLabel, R (300, 175, 440, 30) },
        { &scene.ditheringBox, R (300, 205, 160, 25) },  { &scene.fileTypeLabel, R (300, 250, 440, 30) },
        { &scene.wavButton, R (300, 280, 100, 25) },     { &scene.aiffButton, R (405, 280, 100, 25) },
        { &scene.exportButton, R (300, 330, 100, 30) },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    EXPECT_EQ (scene.bitDepthLabel.getText(), "Bit depth:");
    EXPECT_EQ (scene.exportButton.caption, "SAVE");
    EXPECT_EQ (scene.exportButton.currentBorder.getARGB(), 0xff4a61afu);

    // A short screen squeezes the stack from the bottom, never into negative sizes.
    scene.setSize (500, 400);
    EXPECT_EQ (scene.bitDepthLabel.getBounds(), R (300, 100, 0, 30));
    EXPECT_EQ (scene.wavButton.getBounds(), R (300, 280, 100, 20));
    EXPECT_EQ (scene.exportButton.getBounds(), R (300, 300, 100, 0));
}

TEST_F (SaveSceneFixture, BitDepthAndFileTypeButtonsChooseExclusively)
{
    struct Case { TbButton* button; int bits; const char* extension; bool ditheringEnabled; };
    // Depth and file type are separate choices, so each case carries over what the one before
    // left: AIFF is clicked while 32 bits is chosen and must keep it. Dithering is off at 32 bits
    // and comes back at 24 and 16.
    const Case cases[] = {
        { &scene.bit32Button, 32, "wav", false }, { &scene.aiffButton, 32, "aiff", false },
        { &scene.bit24Button, 24, "aiff", true }, { &scene.wavButton, 24, "wav", true },
        { &scene.bit16Button, 16, "wav", true },
    };
    for (const auto& c : cases)
    {
        click (*c.button);
        SCOPED_TRACE (c.button->caption);
        EXPECT_EQ (scene.bitDepth, c.bits);
        EXPECT_EQ (scene.extension, c.extension);
        EXPECT_EQ (scene.filePattern(), juce::String ("*.") + c.extension);
        EXPECT_EQ (scene.ditheringBox.isEnabled(), c.ditheringEnabled);
        EXPECT_EQ (scene.bit16Button.toggled, c.bits == 16);
        EXPECT_EQ (scene.bit24Button.toggled, c.bits == 24);
        EXPECT_EQ (scene.bit32Button.toggled, c.bits == 32);
        EXPECT_EQ (scene.wavButton.toggled, juce::String (c.extension) == "wav");
        EXPECT_EQ (scene.aiffButton.toggled, juce::String (c.extension) == "aiff");
        EXPECT_EQ (c.button->currentFill, c.button->onFill) << "colours refreshed";
    }

    // A disabled button changes nothing.
    scene.bit24Button.setEnabled (false);
    click (scene.bit24Button);
    EXPECT_EQ (scene.bitDepth, 16);
}

TEST_F (SaveSceneFixture, SavesTheDefaultsAs16BitWavAtTheProcessedRateAndCloses)
{
    const auto target = scene.proposedFile();
    EXPECT_EQ (target, folder.file ("song.tamberlo.wav"));

    const auto result = save (target);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_FALSE (scene.isVisible());
    EXPECT_FALSE (scene.exportButton.toggled);

    juce::String format;
    double rate = 0.0;
    int bits = 0;
    const auto written = readAll (target, &format, &rate, &bits);
    EXPECT_EQ (format, "WAV file");
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (bits, 16);
    ASSERT_EQ (written.getNumChannels(), 2);
    ASSERT_EQ (written.getNumSamples(), processor->processedBuffer->getNumSamples());
    // One 16-bit step is 1/32768, the most a sample may move here. Every 97th sample of the right
    // channel is checked, 99 in all.
    for (int i = 0; i < written.getNumSamples(); i += 97)
        EXPECT_NEAR (written.getSample (1, i), processor->processedBuffer->getSample (1, i), 1.0f / 32768.0f) << i;
}

TEST_F (SaveSceneFixture, SavingTwiceWritesTheSameFileAndLeavesTheMasterAlone)
{
    const juce::AudioBuffer<float> before (*processor->processedBuffer);
    // The combo box ids are the DitherType values. No notification is sent, so the scene has to
    // read the choice from the box when it saves.
    scene.ditheringBox.setSelectedId ((int) DitherType::rectangular, juce::dontSendNotification);

    const auto first = folder.file ("first.wav"), second = folder.file ("second.wav");
    ASSERT_TRUE (save (first).ok);
    // The first successful save hid the screen, so it is shown again for the second.
    scene.setVisible (true);
    ASSERT_TRUE (save (second).ok);

    EXPECT_TRUE (sameSamples (*processor->processedBuffer, before)) << "dither goes into a copy";
    const auto a = readAll (first), b = readAll (second);
    // An exact match means that the dither noise has to start from the same state in each save,
    // not carry on from the last one.
    EXPECT_TRUE (sameSamples (a, b));
    // The dither is there: the file differs from an undithered save.
    scene.ditheringBox.setSelectedId ((int) DitherType::none, juce::dontSendNotification);
    const auto plain = folder.file ("plain.wav");
    ASSERT_TRUE (save (plain).ok);
    EXPECT_FALSE (sameSamples (a, readAll (plain)));
}

TEST_F (SaveSceneFixture, AiffChoiceWritesAiffWithItsOwnName)
{
    click (scene.aiffButton);
    click (scene.bit24Button);
    // Asked for after the clicks, because the proposed name takes its extension from the file type
    // chosen at that moment.
    const auto target = scene.proposedFile();
    EXPECT_EQ (target.getFileName(), "song.tamberlo.aiff");
    ASSERT_TRUE (save (target).ok);

    juce::String format;
    int bits = 0;
    readAll (target, &format, nullptr, &bits);
    EXPECT_EQ (format, "AIFF file");
    EXPECT_EQ (bits, 24);
}

TEST_F (SaveSceneFixture, AnUnwritableTargetKeepsTheScreenOpenAndSaysWhy)
{
    // A folder occupies the first target's name, and the second target's parent folder does not
    // exist. Both must fail, each for its own reason.
    folder.file ("taken.wav").createDirectory();
    const juce::File targets[] = { folder.file ("taken.wav"), folder.file ("missing/song.wav") };
    for (const auto& target : targets)
    {
        SCOPED_TRACE (target.getFullPathName());
        const auto result = save (target);
        EXPECT_FALSE (result.ok);
        EXPECT_TRUE (scene.isVisible());
        EXPECT_FALSE (scene.exportButton.toggled);

        ASSERT_TRUE (pumpUntil ([] { return topModal<juce::AlertWindow>() != nullptr; })) << "a message box appears";
        EXPECT_EQ (topModal<juce::AlertWindow>()->getName(), "Save failed");
        EXPECT_TRUE (result.error.contains (target.getFileName())) << result.error;
        // Otherwise the next pass would find this box and pass without one of its own.
        dismissModals();
    }
    // The one entry is the taken.wav folder made above, so the failed saves must neither create
    // "missing" nor leave a partial file.
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "nothing written";
}

TEST_F (SaveSceneFixture, SaveButtonOpensTheDialogAtTheProposedFile)
{
    scene.useNativeDialog = false;   // JUCE's own dialog can be answered from here
    // Cancelling comes first because confirming writes the file and hides the screen; the other
    // way round, the check that no file exists would fail.
    for (const bool confirm : { false, true })
    {
        SCOPED_TRACE (confirm ? "confirmed" : "cancelled");
        click (scene.exportButton);
        EXPECT_TRUE (scene.exportButton.toggled);
        ASSERT_TRUE (pumpUntil ([] { return topModal<juce::FileChooserDialogBox>() != nullptr; }));
        topModal<juce::FileChooserDialogBox>()->exitModalState (confirm ? 1 : 0);
        pumpUntil ([] { return topModal<juce::FileChooserDialogBox>() == nullptr; });
        // Gives the dialog's callback time to start the save. Straight after the dialog closes
        // isSaving may still be false, and the wait below would end before the save had begun.
        pump (50);
        pumpUntil ([this] { return ! scene.isSaving(); });

        EXPECT_FALSE (scene.exportButton.toggled);
        EXPECT_EQ (scene.isVisible(), ! confirm);
        EXPECT_EQ (folder.file ("song.tamberlo.wav").existsAsFile(), confirm);
    }
}

TEST_F (SaveSceneFixture, CloseButtonAndBackgroundHideTheScreen)
{
    scene.closeButtonPressed (&scene.closeButton);
    EXPECT_FALSE (scene.isVisible());

    scene.setVisible (true);
    scene.closeButton.setEnabled (false);
    scene.closeButtonPressed (&scene.closeButton);
    EXPECT_TRUE (scene.isVisible());

    // The close button is still disabled here, so the background click must work on its own.
    scene.mouseDown (uitest::mouseAt (scene, 20.0f, 500.0f));
    EXPECT_FALSE (scene.isVisible());
}

// A long master is written on the worker: the screen stays responsive and shows the bar move,
// a second save is refused meanwhile, Escape stops it with the old file untouched, and a save
// that completes hides the screen and says so.
TEST_F (SaveSceneFixture, SavesInTheBackgroundWithProgressAndCanBeStopped)
{
    // Five minutes of 24-bit stereo: long enough to watch.
    processor->processedBuffer = std::make_shared<juce::AudioBuffer<float>> (testaudio::sine (2, 48000 * 300, 48000.0, 440.0, 0.5f));
    click (scene.bit24Button);
    std::vector<juce::String> messages;
    scene.onMessage = [&messages] (const juce::String& text) { messages.push_back (text); };

    const auto target = folder.file ("long.wav");
    ASSERT_TRUE (target.replaceWithText ("the old take"));

    // Stopped at once: nothing replaced, nothing left beside it.
    ASSERT_TRUE (scene.saveTo (target));
    EXPECT_TRUE (scene.isSaving()) << "saveTo returns while the worker writes";
    EXPECT_FALSE (scene.saveTo (folder.file ("second.wav"))) << "no second save while one runs";
    // Called without pumping in between, so the save is still in progress as far as the message
    // thread knows.
    scene.escapePressed();
    ASSERT_TRUE (pumpUntil ([this] { return ! scene.isSaving(); }));
    EXPECT_TRUE (scene.getLastResult().cancelled);
    EXPECT_TRUE (scene.isVisible());
    EXPECT_EQ (target.loadFileAsString(), "the old take");
    EXPECT_FALSE (folder.file ("second.wav").exists());
    // Just long.wav remains, so the stopped save must have removed any partial file it had
    // started.
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    // Checked without further pumping: the message must have been delivered by the time isSaving
    // turns false.
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages.back(), "SAVE CANCELLED");

    // To the end: the bar moves while the message loop keeps running.
    struct Ticks : juce::Timer
    {
        int count = 0;
        void timerCallback() override { ++count; }
    } ticks;
    ticks.startTimer (5);
    std::vector<float> shown;
    ASSERT_TRUE (scene.saveTo (target));
    EXPECT_FALSE (scene.exportButton.isEnabled());
    EXPECT_FALSE (scene.closeButton.isEnabled());
    scene.mouseDown (uitest::mouseAt (scene, 20.0f, 500.0f));
    EXPECT_TRUE (scene.isVisible()) << "the progress stays on screen";
    int ticksWhileSaving = 0;
    ASSERT_TRUE (uitest::pumpUntil ([&]
    {
        shown.push_back (scene.getSaveProgress());
        // Keeps the last count seen while saving, so ticks that arrive after the end don't count
        // as proof.
        ticksWhileSaving = scene.isSaving() ? ticks.count : ticksWhileSaving;
        return ! scene.isSaving();
    }, 60000));
    EXPECT_GT (ticksWhileSaving, 0) << "the message loop ran during the save";
    // Equal neighbours are allowed, but the bar must never go back. Progress left over from the
    // cancelled save would show as a drop and fail here.
    EXPECT_TRUE (std::is_sorted (shown.begin(), shown.end()));
    EXPECT_TRUE (std::any_of (shown.begin(), shown.end(), [] (float f) { return f > 0.0f && f < 1.0f; })) << "a bar between empty and full";

    ASSERT_TRUE (scene.getLastResult().ok) << scene.getLastResult().error;
    EXPECT_FALSE (scene.isVisible());
    EXPECT_TRUE (scene.exportButton.isEnabled());
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_EQ (messages.back(), "Saved long.wav");
    int bits = 0;
    // Reads the whole file back: the target held text before, so a correct length and depth show
    // that the finished save replaced it.
    const auto written = readAll (target, nullptr, nullptr, &bits);
    EXPECT_EQ (bits, 24);
    EXPECT_EQ (written.getNumSamples(), 48000 * 300);
}
