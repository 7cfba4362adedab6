#include "cli/OutputReservation.h"
#include "cli/StaleTemporaries.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST (StaleTemporaries, KnowsTheRendersOwnNamesOnly)
{
    const struct
    {
        const char* name;
        bool own;
    } cases[] = {
        { ".song.tamberlo.wav_temp1a2b3c4d.floats", true },
        { ".song.tamberlo.wav_tempff.decoded", true },
        { ".song.tamberlo.wav_temp7.front", true },
        { ".song.tamberlo.wav_temp1a2b3c4d2.floats", true },
        { ".song.tamberlo.wav.0123456789abcdef0123456789abcdef.tmp", true },
        { ".song.tamberlo.wav.tamberlo-lock", true },
        { "song.tamberlo.wav_temp1a2b3c4d.floats", false }, // not hidden: never ours
        { ".song.floats", false },
        { ".song.wav_tempxyz.decoded", false },
        { ".song.wav.1234.tmp", false },
        { ".tamberlo-lock", false },
        { "song.tamberlo.wav", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (StaleTemporaries::isRenderTemporaryName (c.name), c.own) << c.name;
}

// Only abandoned temporaries go: of the render's own names, regular files over an hour old, and a
// reservation only when no render holds it.
TEST (StaleTemporaries, RemovesOnlyOldAbandonedOnes)
{
    testaudio::TempFolder temp;
    const auto output = temp.file ("song.tamberlo.wav");
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (61);
    const struct
    {
        const char* name;
        bool aged, removed;
    } cases[] = {
        { ".song.tamberlo.wav_temp1a2b3c4d.floats", true, true },
        { ".song.tamberlo.wav_temp99.decoded", true, true },
        { ".song.tamberlo.wav.0123456789abcdef0123456789abcdef.tmp", true, true },
        { ".other.tamberlo.wav.tamberlo-lock", true, true },
        { ".song.tamberlo.wav_temp5.floats", false, false }, // a render may be writing it
        { ".notes.txt", true, false },
        { "song.wav", true, false },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (temp.file (c.name).replaceWithText ("x"));
        if (c.aged)
        {
            ASSERT_TRUE (temp.file (c.name).setLastModificationTime (old));
        }
    }
    // A held reservation stays, however old.
    const OutputReservation held (output);
    ASSERT_TRUE (held.isHeld());
    ASSERT_TRUE (OutputReservation::lockFileFor (output).setLastModificationTime (old));
    // A link of an owned name is not a file of ours.
    const auto link = temp.file (".link.tamberlo.wav_temp1.floats");
    ASSERT_TRUE (temp.file ("song.wav").createSymbolicLink (link, true));

    EXPECT_EQ (StaleTemporaries::remove (temp.folder), 4);
    for (const auto& c : cases)
        EXPECT_EQ (temp.file (c.name).existsAsFile(), ! c.removed) << c.name;
    EXPECT_TRUE (OutputReservation::lockFileFor (output).existsAsFile());
    EXPECT_TRUE (link.isSymbolicLink());
}

// One output, one render at a time: a second reservation is refused while the first is held,
// and the name is free (and its lock file gone) once it is released.
TEST (OutputReservation, OneHolderAtATime)
{
    testaudio::TempFolder temp;
    const auto output = temp.file ("song.tamberlo.wav");
    {
        const OutputReservation first (output);
        ASSERT_TRUE (first.isHeld()) << first.error();
        EXPECT_TRUE (OutputReservation::lockFileFor (output).getFileName().startsWith ("."));
        const OutputReservation second (output);
        EXPECT_FALSE (second.isHeld());
        EXPECT_TRUE (second.error().contains ("another tamberlo-render")) << second.error();
        const OutputReservation other (temp.file ("other.tamberlo.wav"));
        EXPECT_TRUE (other.isHeld());
    }
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
    const OutputReservation again (output);
    EXPECT_TRUE (again.isHeld());
}
