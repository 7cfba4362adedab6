/*
 * Writes settings through one ProgramSettings object, destroys it and reads them back through a
 * second one on the same file, which stands for the next run. The scopes matter: they end one run
 * before the next begins, so the values can travel only through the file.
 */
#include "ui/scenes/ProgramSettings.h"

#include <gtest/gtest.h>

// Kept between runs: what one run writes, the next reads from the file; a kept folder that
// has gone gives the fallback.
TEST (ProgramSettings, KeepsValuesAndFoldersBetweenRuns)
{
    const auto folder = juce::File::createTempFile ("settings");
    ASSERT_TRUE (folder.createDirectory());
    // The config folder is not created here, so storing the first value has to create it.
    const auto file = folder.getChildFile ("config/settings.xml");
    const auto music = folder.getChildFile ("music");
    ASSERT_TRUE (music.createDirectory());
    {
        ProgramSettings run (file);
        EXPECT_TRUE (run.getBool (ProgramSettings::confirmProcessKey, true)) << "the default before anything is kept";
        run.setBool (ProgramSettings::confirmProcessKey, false);
        run.setInt (ProgramSettings::uiScaleKey, 150);
        run.rememberFolder (ProgramSettings::saveFolderKey, music.getChildFile ("song.tamberlo.wav"));
        run.rememberFolder (ProgramSettings::openFolderKey, music);
    }
    ASSERT_TRUE (file.existsAsFile()) << "each change is written at once";
    {
        ProgramSettings next (file);
        // The fallbacks differ from the stored values, true against false and 100 against 150, so
        // a value that was not kept would show.
        EXPECT_FALSE (next.getBool (ProgramSettings::confirmProcessKey, true));
        EXPECT_EQ (next.getInt (ProgramSettings::uiScaleKey, 100), 150);
        EXPECT_EQ (next.getFolder (ProgramSettings::saveFolderKey, {}), music) << "a file's folder is kept";
        EXPECT_EQ (next.getFolder (ProgramSettings::openFolderKey, {}), music);
    }
    ASSERT_TRUE (music.deleteRecursively());
    ProgramSettings later (file);
    EXPECT_EQ (later.getFolder (ProgramSettings::openFolderKey, folder), folder);
    folder.deleteRecursively();
}
