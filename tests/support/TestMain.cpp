#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

extern "C" void tamberloInstallXErrorHandlers();

// Tests never touch the user's real preset file: HOME points into a temporary folder
// that is removed when the run ends.
namespace
{
struct TemporaryHome
{
    TemporaryHome()
    {
        folder = juce::File::createTempFile ("tamberlo-home");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome() { folder.deleteRecursively(); }
    juce::File folder;
};
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    TemporaryHome home;
    tamberloInstallXErrorHandlers();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
