/*
 * Checks how the preset list is loaded from and saved to one XML file, above all that presets
 * survive broken files, a full disk, a read-only folder, a second instance and a killed process.
 * Some tests use the free functions loadPresetStore and savePresetFile; others hold a PresetStore,
 * to ask it for its warning, problem or backup. The usual path is to put a file in place, load,
 * change the list in memory, save, and load again into a new processor. A file that cannot be used
 * should give the factory presets, and a save may replace it only once its content is kept aside.
 */
#include "presets/FactoryPresets.h"
#include "presets/PresetStore.h"
#include "presets/PresetXml.h"
#include "support/ReadOnlyFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Each test starts without a preset folder, inside the temporary HOME the test runner sets.
class PresetStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (getPresetFile().isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)))
            << "refusing to touch " << getPresetFile().getFullPathName();
        // A run that was broken off can leave its folder behind, so the start clears it and does
        // not rely on the end of the test before.
        veltrax().deleteRecursively();
    }

    void TearDown() override { veltrax().deleteRecursively(); }

    static juce::File veltrax()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Veltrax");
    }

    // Loads into a new processor, returning what the load printed.
    static std::string load (std::shared_ptr<IProcessor>& processor)
    {
        // A new processor has no list from an earlier load, so what a test finds in it comes from
        // this one.
        processor = std::make_shared<IProcessor>();
        ::testing::internal::CaptureStdout();
        loadPresetStore (processor);
        return ::testing::internal::GetCapturedStdout();
    }

    // For a store the caller keeps, so that its warning, problem and backup can be asked for
    // afterwards. Loading again into the same processor replaces its list: the test of saves cut
    // short loads one twice and then counts 8 presets, not 15.
    static std::string load (PresetStore& store, IProcessor& processor)
    {
        ::testing::internal::CaptureStdout();
        store.load (processor);
        return ::testing::internal::GetCapturedStdout();
    }

    // A ceiling of -1 and true peak switched on differ from all the factory rows, which have -0.3
    // and 0, so values taken from the wrong record show up after a reload.
    static Preset userPreset (const juce::String& name, float loudness)
    {
        Preset p;
        p.name = name;
        p.version = "2.1.0";
        p.isProtected = false;
        p.controls[loudnessSlot] = loudness;
        p.controls[ceilingSlot] = -1.0f;
        p.controls[truePeakSlot] = 1.0f;
        return p;
    }

    // The list and presetCount are separate and have to change together; the tests that erase a
    // preset lower the count by hand for the same reason.
    static void add (IProcessor& processor, const Preset& p)
    {
        processor.presets.push_back (p);
        ++processor.presetCount;
    }

    static juce::StringArray names (const IProcessor& processor)
    {
        juce::StringArray result;
        for (const auto& p : processor.presets)
            result.add (p.name);
        return result;
    }

    // Raw bytes, so that the comparison does not pass through any text decoding. A missing file
    // gives an empty block, not an error.
    static juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return block;
    }

    // The byte count leaves out the terminating zero, so the file ends with the last character of
    // the text. That matters to the tests that cut a file at an exact place.
    static bool writeRaw (const juce::File& f, const juce::String& text)
    {
        return f.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // Folders and hidden files are counted too, so a temporary file left behind changes the number
    // whatever its name.
    static juce::Array<juce::File> filesInFolder()
    {
        return getPresetFolder().findChildFiles (juce::File::findFilesAndDirectories, false);
    }
};

// The order counts: lists are compared position by position, and the tests append their own
// presets to a copy of this one.
const juce::StringArray factoryNames { "Mastering Quick Win", "Vintage 70s", "Vintage 80s", "Indie", "EDM",
                                       "Balanced Live / DJ Set", "Veltrax Favourite" };

// The factory table as text, written out independently of the record writer.
juce::String expectedFactoryText()
{
    // Each row holds the name, the version and eleven values in the order of the tags below. The
    // values are text, not floats, so a change in the way numbers are printed fails the
    // comparison.
    const char* rows[][13] = {
        { "Mastering Quick Win", "1.0.0", "0.5", "0.73", "0.4", "0.5", "0.67", "0.5", "0.3", "0.8", "0.85", "0.5", "-0.3" },
        { "Vintage 70s", "1.0.0", "0.5", "0.2", "0.4", "0.5", "0.35", "0.25", "0.5", "0.8", "0.5", "0.5", "-0.3" },
        { "Vintage 80s", "1.0.0", "0.3", "0.5", "0.3", "0.6", "0.45", "0.35", "0.5", "0.8", "0.5", "0.5", "-0.3" },
        { "Indie", "1.0.0", "0.3", "0.6", "0.3", "0.6", "0.6", "0.45", "0.5", "0.8", "0.75", "0.5", "-0.3" },
        { "EDM", "1.0.0", "0.33", "0.76", "0.18", "0.6", "0.72", "0.65", "0.25", "0.8", "0.75", "0.5", "-0.3" },
        { "Balanced Live / DJ Set", "2.0.0", "0.71", "0.23", "0.755", "0.5", "0.57", "0.265", "0.755", "0.75", "0.85", "0.5", "-0.3" },
        { "Veltrax Favourite", "2.0.0", "0.625", "0.84", "0.195", "0.595", "0.42", "0.34", "0.835", "0.75", "0.67", "0.5", "-0.3" },
    };
    const char* tags[] = { "lowCut", "lowGain", "bodyGain", "clarity", "brightness", "loudness", "compression",
                           "quality", "lowCutStereo", "loudnessRelease", "ceiling" };

    juce::String text = "<xml><presets>";
    for (const auto& row : rows)
    {
        text << "<preset><name>" << row[0] << "</name><version>" << row[1] << "</version><protected>true</protected><data>";
        // Value i stands two places further on in the row, behind name and version: for the first
        // row i = 1 takes "0.73" from place 3 and writes it as lowGain.
        for (int i = 0; i < 11; ++i)
            text << "<" << tags[i] << ">" << row[i + 2] << "</" << tags[i] << ">";
        // True peak has no column, as it is 0 in all the rows.
        text << "<truePeak>0</truePeak></data></preset>";
    }
    return text + "</presets></xml>";
}
}

TEST_F (PresetStoreTest, FirstStartCreatesTheFactoryFile)
{
    ASSERT_FALSE (getPresetFolder().exists());

    std::shared_ptr<IProcessor> processor;
    const auto output = load (processor);

    EXPECT_TRUE (getPresetFolder().isDirectory());
    ASSERT_TRUE (getPresetFile().existsAsFile());
    EXPECT_EQ (getPresetFile().getParentDirectory(), getPresetFolder());
    EXPECT_EQ (getPresetFile().getFileName(), "presets.2.xml");
    EXPECT_EQ (getPresetFile().loadFileAsString(), expectedFactoryText());
    // The file and the built-in text are both held against the text written out here; comparing
    // them with each other would miss an error they share.
    EXPECT_EQ (getFactoryPresetText(), expectedFactoryText());
    EXPECT_NE (output.find ("xml elems : 7\n"), std::string::npos) << output;

    EXPECT_EQ (processor->presetCount, 7);
    EXPECT_EQ (names (*processor), factoryNames);
    for (const auto& p : processor->presets)
    {
        EXPECT_TRUE (p.isProtected);
        EXPECT_FLOAT_EQ (p.controls[ceilingSlot], -0.3f);
        EXPECT_FALSE (p.controls[truePeakSlot]);
    }
    // Presets 5 and 6 are the "Balanced Live / DJ Set" and "Veltrax Favourite" rows. Their values
    // for body gain, 0.755, and clarity, 0.595, stand in the third and fourth value columns, which
    // shows that a tag leads to its own slot.
    EXPECT_EQ (processor->presets[5].version, "2.0.0");
    EXPECT_FLOAT_EQ (processor->presets[5].controls[bodyGainSlot], 0.755f);
    EXPECT_FLOAT_EQ (processor->presets[6].controls[claritySlot], 0.595f);
}

TEST_F (PresetStoreTest, AnExistingFileIsReadNotReplaced)
{
    getPresetFolder().createDirectory();
    // The line breaks and the single short record differ from the factory text, so a load that
    // wrote the file anew would be noticed at the end of the test.
    const juce::String text = "<xml>\n<presets>\n<preset><name>Only</name><version>2.1.0</version><protected>false</protected>"
                              "<data><loudness>0.4</loudness></data></preset>\n</presets>\n</xml>";
    ASSERT_TRUE (writeRaw (getPresetFile(), text));

    std::shared_ptr<IProcessor> processor;
    const auto output = load (processor);

    EXPECT_NE (output.find ("xml elems : 1\n"), std::string::npos) << output;
    ASSERT_EQ (processor->presetCount, 1);
    EXPECT_EQ (processor->presets[0].name, "Only");
    EXPECT_EQ (getPresetFile().loadFileAsString(), text);
}

TEST_F (PresetStoreTest, AddedPresetIsSavedLastAndReadBack)
{
    std::shared_ptr<IProcessor> processor;
    load (processor);
    // An ampersand and quotes have to be escaped in the file and come back as they were after the
    // reload.
    add (*processor, userPreset ("Mine & \"yours\"", 0.42f));
    savePresetFile (processor);

    juce::StringArray lines;
    lines.addLines (getPresetFile().loadFileAsString());
    ASSERT_EQ (lines.size(), 2 + 8 + 2);
    EXPECT_EQ (lines[0], "<xml>");
    EXPECT_EQ (lines[1], "<presets>");
    EXPECT_TRUE (lines[9].startsWith ("<preset><name>Mine &amp; &quot;yours&quot;</name><version>2.1.0</version>"
                                      "<protected>false</protected>")) << lines[9];
    EXPECT_EQ (lines[10], "</presets>");
    EXPECT_EQ (lines[11], "</xml>");
    EXPECT_FALSE (getPresetFile().loadFileAsString().endsWithChar ('\n'));

    std::shared_ptr<IProcessor> reloaded;
    const auto output = load (reloaded);
    EXPECT_NE (output.find ("xml elems : 8\n"), std::string::npos) << output;
    ASSERT_EQ (reloaded->presetCount, 8);
    const Preset& p = reloaded->presets[7];
    EXPECT_EQ (p.name, "Mine & \"yours\"");
    EXPECT_FALSE (p.isProtected);
    EXPECT_FLOAT_EQ (p.controls[loudnessSlot], 0.42f);
    EXPECT_FLOAT_EQ (p.controls[ceilingSlot], -1.0f);
    EXPECT_TRUE (p.controls[truePeakSlot]);
}

TEST_F (PresetStoreTest, ErasingTheSecondOfTwoUserPresetsKeepsTheRestInOrder)
{
    std::shared_ptr<IProcessor> processor;
    load (processor);
    add (*processor, userPreset ("First", 0.1f));
    add (*processor, userPreset ("Second", 0.2f));
    savePresetFile (processor);

    // Places 0 to 6 are the factory presets and 7 is "First", so 8 is "Second". The file still
    // holds that record from the save before, and the next save has to take it out there as well.
    processor->presets.erase (processor->presets.begin() + 8);
    --processor->presetCount;
    savePresetFile (processor);

    std::shared_ptr<IProcessor> reloaded;
    load (reloaded);
    auto expected = factoryNames;
    expected.add ("First");
    EXPECT_EQ (names (*reloaded), expected);
    EXPECT_EQ (reloaded->presetCount, 8);
    EXPECT_FLOAT_EQ (reloaded->presets[7].controls[loudnessSlot], 0.1f);
}

TEST_F (PresetStoreTest, TruncatedFileIsKeptAsBackupAndNotDestroyedBySaving)
{
    const juce::String full = getFactoryPresetText();
    // indexOf gives the place where the tag starts; its nine characters take the cut to just
    // behind it.
    const int firstRecordEnd = full.indexOf ("</preset>") + 9;
    // In order: the middle of the text; inside a closing tag of the second record; right behind a
    // complete record, with the closing tags of the document missing; inside a version number; and
    // with just the final ">" gone. The searches start behind the first record, so that one whole
    // record comes before those cuts.
    const int cuts[] = {
        full.length() / 2,
        full.indexOf (firstRecordEnd, "</lo") + 4, // a cut the XML parser alone would accept
        firstRecordEnd,
        full.indexOf (firstRecordEnd, "2.0.0") + 2,
        full.length() - 1,
    };

    for (const int cut : cuts)
    {
        SCOPED_TRACE (cut);
        // A backup from the cut before would occupy the plain .bad name and push this one to a
        // numbered name.
        veltrax().deleteRecursively();
        getPresetFolder().createDirectory();
        const juce::String truncated = full.substring (0, cut);
        ASSERT_TRUE (writeRaw (getPresetFile(), truncated));

        std::shared_ptr<IProcessor> processor;
        ::testing::internal::CaptureStderr();
        const auto output = load (processor);
        const auto said = ::testing::internal::GetCapturedStderr();

        EXPECT_NE (output.find ("XML Err: "), std::string::npos) << output;
        // Some cuts leave whole records in front of them, yet none is taken over: no count is
        // printed, and the list is the factory one and not a part of the user's.
        EXPECT_EQ (output.find ("xml elems"), std::string::npos) << output;
        EXPECT_NE (output.find ("presets.2.xml.bad"), std::string::npos) << output;
        // The program runs on with the factory presets, and says so.
        EXPECT_EQ (names (*processor), factoryNames);
        EXPECT_EQ (processor->presetCount, 7);
        EXPECT_NE (said.find ("presets.2.xml cannot be read"), std::string::npos) << said;
        EXPECT_NE (said.find ("kept as " + getPresetFolder().getChildFile ("presets.2.xml.bad").getFullPathName().toStdString()),
                   std::string::npos) << said;
        EXPECT_NE (said.find ("factory presets"), std::string::npos) << said;
        const juce::File backup = getPresetFolder().getChildFile ("presets.2.xml.bad");
        EXPECT_EQ (backup.loadFileAsString(), truncated);

        add (*processor, userPreset ("After", 0.3f));
        savePresetFile (processor);

        // The save has now put a good file in place, so the backup is the sole copy of the cut
        // text and must not have changed.
        EXPECT_EQ (backup.loadFileAsString(), truncated);
        EXPECT_FALSE (getPresetFolder().getChildFile ("presets.2.xml.bad.1").exists()); // kept once, not again by the save
        std::shared_ptr<IProcessor> reloaded;
        load (reloaded);
        auto expected = factoryNames;
        expected.add ("After");
        EXPECT_EQ (names (*reloaded), expected);
    }
}

// Every different broken file is kept under a number of its own; the same one is kept once.
TEST_F (PresetStoreTest, EveryBrokenFileIsKeptUnderItsOwnNumber)
{
    getPresetFolder().createDirectory();
    std::shared_ptr<IProcessor> processor;

    ASSERT_TRUE (writeRaw (getPresetFile(), "<xml><presets><preset>"));
    load (processor);
    // A second load meets the same text again and must recognise that it is already kept.
    load (processor);
    ASSERT_TRUE (writeRaw (getPresetFile(), "<xml><presets>"));
    load (processor);

    EXPECT_EQ (getPresetFolder().getChildFile ("presets.2.xml.bad").loadFileAsString(), "<xml><presets><preset>");
    EXPECT_EQ (getPresetFolder().getChildFile ("presets.2.xml.bad.1").loadFileAsString(), "<xml><presets>");
    // The preset file and two backups; keeping the first text twice would make four.
    EXPECT_EQ (filesInFolder().size(), 3);
}

TEST_F (PresetStoreTest, TrailingCommentsAndWhitespaceDoNotMakeAFileIncomplete)
{
    getPresetFolder().createDirectory();
    // The file does not end with its closing tag, so a check that looked at the last characters
    // alone would take it for a truncated one.
    ASSERT_TRUE (writeRaw (getPresetFile(), "<xml><presets><preset><name>A</name></preset></presets></xml>\n<!-- mine -->\n"));

    std::shared_ptr<IProcessor> processor;
    load (processor);

    EXPECT_EQ (names (*processor), juce::StringArray ("A"));
    EXPECT_FALSE (getPresetFolder().getChildFile ("presets.2.xml.bad").exists());
}

TEST_F (PresetStoreTest, DocumentWithoutPresetsGivesTheFactoryListAndABackup)
{
    getPresetFolder().createDirectory();
    // Whole and well formed, so it is the lack of a preset list alone that makes the load treat
    // this document as broken.
    ASSERT_TRUE (writeRaw (getPresetFile(), "<xml><settings/></xml>"));

    std::shared_ptr<IProcessor> processor;
    const auto output = load (processor);

    EXPECT_NE (output.find ("XML Err: "), std::string::npos) << output;
    EXPECT_EQ (names (*processor), factoryNames);
    EXPECT_EQ (processor->presetCount, 7);
    EXPECT_EQ (getPresetFolder().getChildFile ("presets.2.xml.bad").loadFileAsString(), "<xml><settings/></xml>");
}

TEST_F (PresetStoreTest, IncompleteRecordsAreLoadedWithDefaults)
{
    getPresetFolder().createDirectory();
    // Three oddities are accepted here: the list's tag in capitals, a record without content, and
    // loose text between the tags. The empty record counts as a preset, the loose text does not,
    // which makes two.
    ASSERT_TRUE (writeRaw (getPresetFile(), 
        "<xml><PRESETS><preset/><preset><name>B</name><data><clarity>0.7</clarity></data></preset>text</PRESETS></xml>"));

    std::shared_ptr<IProcessor> processor;
    const auto output = load (processor);

    EXPECT_NE (output.find ("xml elems : 2\n"), std::string::npos) << output;
    ASSERT_EQ (processor->presetCount, 2);
    EXPECT_EQ (processor->presets[0].name, "");
    // The default for a missing ceiling is -0.33, not the -0.3 of the factory presets, so the
    // value cannot have come from a factory record.
    EXPECT_FLOAT_EQ (processor->presets[0].controls[ceilingSlot], -0.33f);
    EXPECT_EQ (processor->presets[1].name, "B");
    EXPECT_FLOAT_EQ (processor->presets[1].controls[claritySlot], 0.7f);
    EXPECT_FALSE (getPresetFolder().getChildFile ("presets.2.xml.bad").exists());
}

TEST_F (PresetStoreTest, SaveCutShortAtAnyPointLeavesTheOldFile)
{
    const FileWriteStep steps[] = { FileWriteStep::createTemporary, FileWriteStep::writeFirstHalf,
                                    FileWriteStep::writeSecondHalf, FileWriteStep::flush,
                                    FileWriteStep::close, FileWriteStep::replace };

    for (const auto stopAt : steps)
    {
        SCOPED_TRACE (static_cast<int> (stopAt));
        veltrax().deleteRecursively();

        // One round plays both parts: this store makes the factory file and is then stopped in its
        // save, and a second store later finds what was left, as the program would after a
        // restart.
        PresetStore store (getPresetFile());
        IProcessor processor;
        load (store, processor);
        const auto before = bytesOf (getPresetFile());

        add (processor, userPreset ("New", 0.6f));
        bool reached = false;
        // The callback is asked at the steps of the save and ends it by returning false. Since a
        // save could also fail for some other reason, reached records that the step under test
        // really came up.
        EXPECT_FALSE (store.save (processor, [&] (FileWriteStep step) { reached = reached || step == stopAt; return step != stopAt; }));
        EXPECT_TRUE (reached);
        EXPECT_EQ (bytesOf (getPresetFile()), before);

        IProcessor reloaded;
        PresetStore again (getPresetFile());
        load (again, reloaded);
        EXPECT_EQ (names (reloaded), factoryNames);

        // The next save goes through and replaces the file whole.
        EXPECT_TRUE (again.save (processor));
        load (again, reloaded);
        // Seven factory records and the new one, although the list was loaded through a different
        // store from the one that now saves it.
        EXPECT_EQ (reloaded.presetCount, 8);
        EXPECT_EQ (reloaded.presets.back().name, "New");
    }
}

TEST_F (PresetStoreTest, FullDiskKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    std::shared_ptr<IProcessor> processor;
    load (processor);
    // The factory file's size becomes the limit below, and the sixty presets added next make sure
    // that the new file needs more.
    const auto before = bytesOf (getPresetFile());
    for (int i = 0; i < 60; ++i)
        add (*processor, userPreset ("Preset " + juce::String (i), 0.01f * static_cast<float> (i)));

    // Files may not grow beyond the old file's size: the new, larger one cannot be written.
    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write returns an error instead, and the save can report it.
    auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // The soft limit alone is lowered, because an ordinary process may raise it again up to the
    // hard limit but could not undo a lowered hard limit.
    limited.rlim_cur = static_cast<rlim_t> (before.getSize());
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

    ::testing::internal::CaptureStdout();
    // This store has not loaded the file itself, yet a later save through it must still write the
    // whole list: 7 factory presets and 60 added ones give the 67 counted at the end.
    PresetStore store (getPresetFile());
    const bool saved = store.save (*processor);
    ::testing::internal::GetCapturedStdout();

    // The limit holds for the whole process, so it is lifted before the checks and before the
    // second save, which must go through.
    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (saved);
    EXPECT_TRUE (store.getSaveProblem().contains ("disk is full")) << store.getSaveProblem();
    EXPECT_EQ (bytesOf (getPresetFile()), before);
    // Just the preset file: the failed save has to remove what it had written of the new one.
    EXPECT_EQ (filesInFolder().size(), 1);

    EXPECT_TRUE (store.save (*processor));
    std::shared_ptr<IProcessor> reloaded;
    load (reloaded);
    EXPECT_EQ (reloaded->presetCount, 67);
}

// A folder that cannot be written: the save says why, naming the file, and loses nothing: the
// old file stays, the list in memory keeps the new preset, and a later save writes it.
TEST_F (PresetStoreTest, ReadOnlyFolderSaysWhyAndLosesNothing)
{
    std::shared_ptr<IProcessor> processor;
    load (processor);
    const auto before = bytesOf (getPresetFile());
    add (*processor, userPreset ("New", 0.25f));

    juce::String problem;
    {
        // The folder stays read-only while this object lives. The block ends before the second
        // save, which needs the folder writable again.
        ReadOnlyFolder readOnly (getPresetFolder());
        if (! readOnly.ok())
            GTEST_SKIP() << "this machine offers no way to make a folder read-only for a root process";
        ::testing::internal::CaptureStdout();
        problem = savePresetFile (processor);
        ::testing::internal::GetCapturedStdout();
    }
    EXPECT_TRUE (problem.contains (getPresetFile().getFullPathName())) << problem;
    EXPECT_TRUE (problem.contains ("denied")) << problem;
    EXPECT_EQ (bytesOf (getPresetFile()), before);
    EXPECT_EQ (filesInFolder().size(), 1);
    EXPECT_EQ (processor->presetCount, 8);
    EXPECT_EQ (processor->presets.back().name, "New");

    ::testing::internal::CaptureStdout();
    problem = savePresetFile (processor);
    ::testing::internal::GetCapturedStdout();
    // An empty answer from savePresetFile means that the save went through; otherwise it holds the
    // text for the user.
    EXPECT_TRUE (problem.isEmpty()) << problem;
    std::shared_ptr<IProcessor> reloaded;
    load (reloaded);
    auto expected = factoryNames;
    expected.add ("New");
    EXPECT_EQ (names (*reloaded), expected);
}

TEST_F (PresetStoreTest, UnreadableFileThatCannotBeBackedUpIsNotOverwritten)
{
    getPresetFolder().createDirectory();
    ASSERT_TRUE (writeRaw (getPresetFile(), "<xml><presets>"));
    // A folder with content where the backup belongs: the backup cannot be written.
    const juce::File blocker = getPresetFolder().getChildFile ("presets.2.xml.bad");
    ASSERT_TRUE (blocker.getChildFile ("inside").create());

    PresetStore store (getPresetFile());
    IProcessor processor;
    const auto output = load (store, processor);
    EXPECT_NE (output.find ("Could not keep"), std::string::npos) << output;

    add (processor, userPreset ("New", 0.5f));
    ::testing::internal::CaptureStdout();
    // The load could not keep the broken text, so the save tries once more before it touches the
    // file, and refuses as long as no copy exists.
    EXPECT_FALSE (store.save (processor));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ (getPresetFile().loadFileAsString(), "<xml><presets>");

    // Once the backup can be made, saving goes ahead.
    ASSERT_TRUE (blocker.deleteRecursively());
    ::testing::internal::CaptureStdout();
    // The same store is used, so its refusal was not final: this save makes the backup first and
    // then writes the list.
    EXPECT_TRUE (store.save (processor));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ (blocker.loadFileAsString(), "<xml><presets>");
    IProcessor reloaded;
    load (store, reloaded);
    auto expected = factoryNames;
    expected.add ("New");
    EXPECT_EQ (names (reloaded), expected);
}

TEST_F (PresetStoreTest, EmptyFolderInTheFilesPlaceGivesWayToTheSave)
{
    // Creates a folder under the preset file's own name, together with the folders above it.
    ASSERT_TRUE (getPresetFile().createDirectory());

    std::shared_ptr<IProcessor> processor;
    const auto output = load (processor);
    EXPECT_NE (output.find ("XML Err: "), std::string::npos) << output;
    EXPECT_EQ (names (*processor), factoryNames);

    add (*processor, userPreset ("New", 0.5f));
    // An empty folder holds nothing that could be lost, so the save may take its place; a FIFO or
    // a link there stays, as the next test shows.
    savePresetFile (processor);
    std::shared_ptr<IProcessor> reloaded;
    load (reloaded);
    auto expected = factoryNames;
    expected.add ("New");
    EXPECT_EQ (names (*reloaded), expected);
}

// Files that would crash the parser or block the start are refused before parsing: the list
// holds the factory presets at once, and regular files are kept aside.
TEST_F (PresetStoreTest, HostileFilesAreRefusedBeforeParsing)
{
    juce::String deep = "<xml><presets>";
    // None of these elements is closed. A parser that calls itself for each level would need 60000
    // nested calls and could run out of stack.
    for (int i = 0; i < 60000; ++i)
        deep << "<a>";
    // The entity contains itself twice, so expanding it would double the text at each turn and
    // never finish.
    const juce::String entity = "<?xml version=\"1.0\"?><!DOCTYPE xml [<!ENTITY e \"&e;&e;\">]><xml><presets>"
                                "<preset><name>&e;</name></preset></presets></xml>";
    // A processing instruction followed by text inside an element sent JUCE's parser round a loop.
    const juce::String instruction = "<?xml version=\"1.0\"?><xml><presets><preset><name>Reed<?x?>y</name>"
                                     "</preset></presets></xml>";
    // The same loop reached through an instruction inside an unfinished tag (found by fuzzing).
    const char tagBytes[] = "<xml><pres\xff\xff<?xml version=\"1.0\"?>\xff\xff/>\xff\xff" "e:s/></Aml>";
    // The size leaves out the literal's terminating zero. The bytes 0xff are not valid UTF-8, so
    // they are written as raw data and not through a string. The literal is split before "e:s"
    // because a hex escape takes in all the hex digits that follow it, and e is one.
    const juce::MemoryBlock instructionInTag (tagBytes, sizeof (tagBytes) - 1);
    // A quote JUCE's parser does not take as a value ends the tag there for it, so what this
    // quote seems to hold is read as the element's content (found by fuzzing).
    const juce::String hiddenByQuote = "<xml><presets><preset b\"c><?x?>y\"></preset></presets></xml>";
    // JUCE's parser stops after the first element; an instruction after it must not pass either.
    const juce::String instructionAfterRoot = "<xml><presets/></xml><?x?>y<a>";
    juce::String huge = "<xml><presets>";
    // 400000 comments of 16 characters are 6.4 million bytes. The document is well formed, so its
    // size is the one thing to refuse.
    huge << juce::String::repeatedString ("<!-- padding -->", 400000) << "</presets></xml>";

    struct Case
    {
        const char* label;
        // Called once the folder has been made anew, because each case puts its own kind of file
        // in the same place.
        std::function<void()> make;
        // A part of the message expected on stderr, so that a file refused for a different reason
        // fails its case.
        const char* reason;
        // True for regular files, which get a backup and are then replaced by the save. False for
        // the FIFO and the link, where there is no backup and the save must fail.
        bool keptAside;
    };
    const auto file = getPresetFile();
    const Case cases[] = {
        { "60000 levels", [&] { writeRaw (file, deep); }, "nest more than", true },
        { "entity", [&] { writeRaw (file, entity); }, "document type", true },
        { "instruction in an element", [&] { writeRaw (file, instruction); }, "processing instruction", true },
        { "instruction in a tag", [&] { ASSERT_TRUE (file.replaceWithData (instructionInTag.getData(), instructionInTag.getSize())); }, "not well formed", true },
        { "instruction behind a stray quote", [&] { writeRaw (file, hiddenByQuote); }, "no value", true },
        { "instruction after the root", [&] { writeRaw (file, instructionAfterRoot); }, "processing instruction", true },
        { "6 MB", [&] { writeRaw (file, huge); }, "larger than", true },
        { "FIFO", [&] { ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); }, "not a regular file", false },
        { "link to /dev/zero", [&] { juce::File ("/dev/zero").createSymbolicLink (file, true); }, "not a regular file", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        veltrax().deleteRecursively();
        getPresetFolder().createDirectory();
        c.make();

        PresetStore store (file);
        IProcessor processor;
        ::testing::internal::CaptureStderr();
        load (store, processor);
        const auto said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ (names (processor), factoryNames);
        EXPECT_NE (said.find (c.reason), std::string::npos) << said;
        EXPECT_EQ (store.getBackupFile().existsAsFile(), c.keptAside);

        // Saving never writes through a FIFO or a link to a device, nor replaces them.
        add (processor, userPreset ("New", 0.5f));
        ::testing::internal::CaptureStdout();
        const bool saved = store.save (processor);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ (saved, c.keptAside);
        struct stat info;
        // lstat looks at the name itself and does not follow a link, and unlike opening the file
        // it cannot block on the FIFO.
        ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (S_ISREG (info.st_mode), c.keptAside);
    }
}

// Two instances of the program, each with its own list: each save applies only its own change
// to what the other one saved.
TEST_F (PresetStoreTest, TwoInstancesSavingLoseNothing)
{
    PresetStore first (getPresetFile()), second (getPresetFile());
    IProcessor one, two;
    // Both load before either one saves, so each starts from the factory list and knows nothing of
    // the other's preset.
    load (first, one);
    load (second, two);

    ::testing::internal::CaptureStdout();
    add (one, userPreset ("From one", 0.1f));
    ASSERT_TRUE (first.save (one));
    add (two, userPreset ("From two", 0.2f));
    // The second list lacks "From one", which is in the file by now. The save must take that for
    // an addition by the other instance and not for an erasure by this one.
    ASSERT_TRUE (second.save (two));
    // The second instance now lists the first one's preset too.
    auto both = factoryNames;
    both.add ("From one");
    both.add ("From two");
    EXPECT_EQ (names (two), both);

    // Erasing in one instance removes only that record, even from a list it never saw whole.
    one.presets.erase (one.presets.begin() + 1); // "Vintage 70s", as a hand-edited file might allow
    --one.presetCount;
    // "From two" is missing from this list because it was never there, so it stays in the file.
    // "Vintage 70s" was in the list and is gone, so its record goes, which leaves eight of nine.
    ASSERT_TRUE (first.save (one));
    ::testing::internal::GetCapturedStdout();

    IProcessor reloaded;
    PresetStore third (getPresetFile());
    load (third, reloaded);
    both.remove (1);
    EXPECT_EQ (names (reloaded), both);
}

// Temporary files of a save that crashed are removed at the next start, once they are too old
// to belong to a save still running; nothing else is touched.
TEST_F (PresetStoreTest, StaleTemporaryFilesAreRemoved)
{
    getPresetFolder().createDirectory();
    // The stale file has both marks of a leftover: a name made of the preset file's name and .tmp,
    // and an old date. Each of the others lacks one of them or is a link, so the test shows that
    // no single mark is enough.
    const auto stale = getPresetFolder().getChildFile ("presets.2.xml.1234.tmp");
    const auto fresh = getPresetFolder().getChildFile ("presets.2.xml.5678.tmp");
    const auto other = getPresetFolder().getChildFile ("notes.1234.tmp");
    const auto outside = getPresetFolder().getSiblingFile ("keep-me");
    // The name fits the pattern, but it is a link to a file that is made an hour old below. A
    // check that followed the link would find it stale, and one that deleted through it would hit
    // a file outside the folder.
    const auto link = getPresetFolder().getChildFile ("presets.2.xml.link.tmp");
    for (const auto& f : { stale, fresh, other, outside })
        ASSERT_TRUE (f.replaceWithText ("x"));
    ASSERT_TRUE (outside.createSymbolicLink (link, true));
    const auto hourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    // The fresh file is left out, so by its date it could still belong to a save that is running
    // in another instance.
    for (const auto& f : { stale, other, outside })
        ASSERT_TRUE (f.setLastModificationTime (hourAgo));

    std::shared_ptr<IProcessor> processor;
    load (processor);
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (fresh.existsAsFile());
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (outside.existsAsFile());
    // It lies beside the preset folder and not in it, so it is removed by name.
    outside.deleteFile();
}

// A process killed at a random moment while it saves, again and again: the file is always one
// complete save, old or new, never a broken one.
TEST_F (PresetStoreTest, KilledWhileSavingLeavesACompleteFile)
{
    std::shared_ptr<IProcessor> first;
    load (first);
    // The seed repeats the sequence of delays, but where in a save a kill lands still depends on
    // the machine, hence the 25 rounds.
    std::mt19937 random (11);
    std::uniform_int_distribution<int> delayUs (0, 20000);
    int mostSaved = 0;
    for (int round = 0; round < 25; ++round)
    {
        SCOPED_TRACE (round);
        // The child uses this pipe for one byte, sent after its first save, so that the parent can
        // wait for that moment.
        int firstSave[2];
        ASSERT_EQ (pipe (firstSave), 0);
        const pid_t child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            // The child saves a growing list until it is killed, and says when its first save is done.
            close (firstSave[0]);
            // Made after the fork, so the child loads the file as a newly started program would
            // and shares no store with the parent.
            PresetStore store (getPresetFile());
            IProcessor processor;
            // A stream in a failed state drops what is sent to it, which keeps the child's
            // messages out of the test's output.
            std::cout.setstate (std::ios::failbit);
            store.load (processor);
            // The loop has no end on purpose: a child that left it would go on as a second copy of
            // the test program and run the tests that follow. The kill is what ends it.
            for (int i = 0;; ++i)
            {
                add (processor, userPreset ("Saved " + juce::String (round) + "." + juce::String (i), 0.5f));
                store.save (processor);
                if (i == 0)
                {
                    const char done = 1;
                    [[maybe_unused]] const auto written = write (firstSave[1], &done, 1);
                    close (firstSave[1]);
                }
            }
        }
        // While the parent held this end open, a child that died before its first save would not
        // show up as a closed pipe, and poll would sit out its full ten seconds.
        close (firstSave[1]);
        // Every other round waits for a finished save first, so a slow machine still kills
        // some saves in the middle of later ones; the others kill at any moment from the start.
        if (round % 2 == 1)
        {
            // Wakes up for the byte or for the closed pipe, and gives up after ten seconds so that
            // a stuck child cannot hang the test.
            pollfd ready { firstSave[0], POLLIN, 0 };
            poll (&ready, 1, 10000);
        }
        close (firstSave[0]);
        // Up to 20 milliseconds, so the kill falls at different points of a save or between two
        // saves.
        usleep ((useconds_t) delayUs (random));
        kill (child, SIGKILL);
        int status = 0;
        // Waiting for the child's end makes sure that nobody is still writing when the file is
        // read, and leaves no dead process behind for the next round.
        ASSERT_EQ (waitpid (child, &status, 0), child);

        // Complete: it reads without a backup, the factory presets first, then whole records.
        std::shared_ptr<IProcessor> reloaded;
        ::testing::internal::CaptureStderr();
        const auto output = load (reloaded);
        const auto said = ::testing::internal::GetCapturedStderr();
        // A temporary file left by the killed save is no reason for a warning, since the preset
        // file itself is whole.
        EXPECT_EQ (said, "");
        EXPECT_EQ (output.find ("XML Err"), std::string::npos) << output;
        // Fewer than seven presets end the test here, because the loop below reads that many by
        // index.
        ASSERT_GE (reloaded->presetCount, 7);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (reloaded->presets[(size_t) i].name, factoryNames[i]);
        for (const auto& p : reloaded->presets)
            EXPECT_TRUE (p.isProtected || p.name.startsWith ("Saved ")) << p.name;
        // The file is carried over from round to round, so the list can grow. The highest number
        // is kept just to prove that at least one save was finished.
        mostSaved = std::max (mostSaved, reloaded->presetCount - 7);
    }
    EXPECT_GT (mostSaved, 0) << "no save finished before a kill: the loop tested nothing";
    EXPECT_FALSE (getPresetFolder().getChildFile ("presets.2.xml.bad").exists());
}

// A file the store cannot read whole (larger than the store reads, or one it cannot open) is
// moved aside as it is, never copied in part; the file left in its place is a new factory file,
// the user is told where the old one went, and saves never touch the kept file.
TEST_F (PresetStoreTest, FilesThatCannotBeReadWholeAreMovedAsideUntouched)
{
    // About 13,000 presets: a real collection over the store's 4 MB limit.
    juce::String many = "<xml>\n<presets>";
    for (int i = 0; i < 13000; ++i)
        many << writePresetXml (userPreset ("Preset " + juce::String (i), 0.5f));
    many << "\n</presets>\n</xml>";
    // Guards the premise of the first case: 4 << 20 is 4194304 bytes, and if records became
    // shorter, the file could slip under the limit and the case would test nothing.
    ASSERT_GT (many.getNumBytesAsUTF8(), (size_t) 4 << 20);

    struct Case
    {
        const char* label;
        bool unopenable; // mode 000, opened by a thread without root's overriding capabilities
    };
    for (const auto& c : { Case { "over 4 MB", false }, Case { "mode 000", true } })
    {
        SCOPED_TRACE (c.label);
        veltrax().deleteRecursively();
        getPresetFolder().createDirectory();
        const auto file = getPresetFile();
        // The text for mode 000 is short and complete, so its mode alone keeps the store from
        // reading it.
        const juce::String text = c.unopenable ? juce::String ("<xml><presets><preset><name>Mine</name></preset></presets></xml>") : many;
        ASSERT_TRUE (writeRaw (file, text));
        const auto original = bytesOf (file);

        const auto spare = getPresetFolder().getSiblingFile ("spare");
        spare.createDirectory();
        PresetStore store (file);
        IProcessor processor;
        juce::String warning;
        {
            std::unique_ptr<ReadOnlyFolder> withoutOverride;
            if (c.unopenable)
            {
                ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);
                // Used here for its effect on the process and not on the folder: without root's
                // overriding capabilities mode 000 really stops the store from opening the file.
                // It is given a spare folder because the preset folder must stay writable for the
                // move.
                withoutOverride = std::make_unique<ReadOnlyFolder> (spare);
                if (! withoutOverride->ok())
                    GTEST_SKIP() << "no way to make a file unreadable for this process";
            }
            ::testing::internal::CaptureStderr();
            load (store, processor);
            ::testing::internal::GetCapturedStderr();
            // Asked for inside the block, right after the load and before the save further down.
            warning = store.getLoadWarning();
        }
        spare.deleteRecursively();

        const auto kept = store.getBackupFile();
        ::chmod (kept.getFullPathName().toRawUTF8(), 0600);
        // A moved file keeps its mode, so it was made readable just before this; otherwise the
        // comparison would see no bytes in the mode 000 case.
        EXPECT_EQ (bytesOf (kept), original) << "the file itself, moved";
        EXPECT_EQ (names (processor), factoryNames);
        EXPECT_EQ (file.loadFileAsString(), getFactoryPresetText());
        EXPECT_TRUE (warning.contains ("kept as " + kept.getFullPathName())) << warning;

        add (processor, userPreset ("New", 0.5f));
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE (store.save (processor));
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ (bytesOf (kept), original);
        for (const auto& f : filesInFolder())
            EXPECT_GT (f.getSize(), 0) << "no empty backup: " << f.getFullPathName();
    }
}

// When the unreadable file cannot even be moved (a read-only folder), nothing is saved over it.
TEST_F (PresetStoreTest, AFileThatCannotBeReadNorMovedIsNeverSavedOver)
{
    getPresetFolder().createDirectory();
    const auto file = getPresetFile();
    juce::String huge = "<xml><presets>";
    // 300000 comments of 16 characters are 4.8 million bytes, above the limit of 4194304.
    huge << juce::String::repeatedString ("<!-- padding -->", 300000) << "</presets></xml>";
    ASSERT_TRUE (writeRaw (file, huge));
    const auto original = bytesOf (file);

    PresetStore store (file);
    IProcessor processor;
    {
        ReadOnlyFolder readOnly (getPresetFolder());
        if (! readOnly.ok())
            GTEST_SKIP() << "this machine offers no way to make a folder read-only for a root process";
        ::testing::internal::CaptureStderr();
        load (store, processor);
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_TRUE (store.getLoadWarning().contains ("could not be moved aside")) << store.getLoadWarning();
    // Even with nothing kept aside the program has a list to work with; it is the saving that is
    // held back.
    EXPECT_EQ (names (processor), factoryNames);

    add (processor, userPreset ("New", 0.5f));
    {
        // The folder is writable again, but the file still cannot be read: it is moved first.
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE (store.save (processor));
        ::testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ (bytesOf (store.getBackupFile()), original);
    EXPECT_TRUE (file.loadFileAsString().contains ("<name>New</name>"));

    // A save while it can neither be read nor moved is refused and changes nothing.
    ASSERT_TRUE (store.getBackupFile().moveFileTo (file));
    {
        // The large file is back in its place, where it replaced the one just saved. The same
        // store has to look at the file again and must not rely on having moved it once before.
        ReadOnlyFolder readOnly (getPresetFolder());
        // Asserted and not skipped, because the first block has already shown that this machine
        // can do it.
        ASSERT_TRUE (readOnly.ok());
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE (store.save (processor));
        ::testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ (bytesOf (file), original);
    EXPECT_TRUE (store.getSaveProblem().contains ("could not be kept aside")) << store.getSaveProblem();
}

// An empty file holds nothing to keep: no empty backup, and the save replaces it.
TEST_F (PresetStoreTest, AnEmptyFileLeavesNoEmptyBackup)
{
    getPresetFolder().createDirectory();
    // create() and not writeRaw, because JUCE's replaceWithData deletes the file when it is given
    // no bytes.
    ASSERT_TRUE (getPresetFile().create().wasOk());
    std::shared_ptr<IProcessor> processor;
    ::testing::internal::CaptureStderr();
    load (processor);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (names (*processor), factoryNames);
    EXPECT_FALSE (getPresetFolder().getChildFile ("presets.2.xml.bad").exists());
    add (*processor, userPreset ("New", 0.5f));
    EXPECT_TRUE (savePresetFile (processor).isEmpty());
    EXPECT_EQ (filesInFolder().size(), 1);
}

TEST (PresetFolder, FollowsXdgThenHomeAndNeverTheRootFolder)
{
    // The values are passed in as arguments, so the cases need not change the environment of the
    // running process. They show the order: an absolute XDG folder first, then HOME, then the
    // account's home. A relative XDG folder is passed over like one that is not set.
    const struct
    {
        const char* xdg;
        const char* home;
        const char* account;
        const char* expected; // empty: no folder
        // True as soon as HOME is unset, empty or the root folder, even when the account's home
        // takes its place.
        bool noted;
    } cases[] = {
        { "/x/config", "/home/u", "/home/acc", "/x/config", false },
        { "", "/home/u", "/home/acc", "/home/u/.config", false },
        { nullptr, "/home/u", "/home/acc", "/home/u/.config", false },
        { "relative/config", "/home/u", "/home/acc", "/home/u/.config", false },
        { nullptr, "", "/home/acc", "/home/acc/.config", true },
        { nullptr, nullptr, "/home/acc", "/home/acc/.config", true },
        { nullptr, "/", "/home/acc", "/home/acc/.config", true },
        { nullptr, "", "", "", true },
        { nullptr, "", "/", "", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.xdg != nullptr ? c.xdg : "(unset)") + " " + (c.home != nullptr ? c.home : "(unset)") + " " + c.account);
        const auto found = findConfigFolder (c.xdg, c.home, c.account);
        // A juce::File without a path has an empty full name, so "" stands for no folder at all.
        EXPECT_EQ (found.folder.getFullPathName(), juce::String (c.expected));
        EXPECT_EQ (found.note.isNotEmpty(), c.noted) << found.note;
    }
}

// Without a folder for the file the program runs on the factory presets, says so, and a save
// says why it cannot write (never at /.config).
TEST_F (PresetStoreTest, NoFolderMeansFactoryPresetsAndNoSave)
{
    PresetStore store ({});
    // Set before the load, because the warning that the load prints includes this reason.
    store.setNoFolderReason ("HOME is \"\" and the account has no home folder");
    IProcessor processor;
    ::testing::internal::CaptureStderr();
    load (store, processor);
    const auto said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (names (processor), factoryNames);
    EXPECT_NE (said.find ("HOME is"), std::string::npos) << said;
    EXPECT_TRUE (store.getLoadWarning().contains ("cannot be saved")) << store.getLoadWarning();
    add (processor, userPreset ("New", 0.5f));
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE (store.save (processor));
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE (store.getSaveProblem().contains ("no folder")) << store.getSaveProblem();
    // An empty home folder joined with "/.config" would lead exactly here, into the root folder.
    EXPECT_FALSE (juce::File ("/.config/Veltrax").exists());
}
