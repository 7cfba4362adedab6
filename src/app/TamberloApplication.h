#pragma once

#include "base/Version.h"

#include <juce_gui_basics/juce_gui_basics.h>

class TamberloApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tamberlo II"; }
    const juce::String getApplicationVersion() override { return applicationVersion; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override;
    void shutdown() override;
    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}

    class MainWindow : public juce::DocumentWindow,
                       private juce::Timer
    {
    public:
        explicit MainWindow (const juce::String& name);
        void closeButtonPressed() override;
        // Also writes the title where desktops read UTF-8 titles.
        void setName (const juce::String& newName) override;
        // The window manager is told again that the size is fixed whenever JUCE may have
        // rewritten the size hints without it: after a move or resize, and during the first
        // seconds, when JUCE places the window once more on its first paint.
        void resized() override;
        void moved() override;
        // The window passes its keyboard focus on to the main scene, which handles the keys.
        void focusGained (FocusChangeType) override;

    private:
        void tellWindowManager();
        void timerCallback() override;
        int hintRounds = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    // The first file named among the arguments, or an empty File.
    static juce::File fileFromArguments (const juce::StringArray& args);

private:
    std::unique_ptr<MainWindow> mainWindow;
};
