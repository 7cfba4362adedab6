#pragma once

#include "app/DialogStacking.h"
#include "base/Version.h"
#include "ui/widgets/WideLookAndFeel.h"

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
        // Back from another window (perhaps another instance's): the preset list is read again.
        void activeWindowStatusChanged() override;
        // A new UI size (percent): the window takes its new size, then is fixed at it again.
        void rescale (int percent);

    private:
        void tellWindowManager();
        void timerCallback() override;
        int hintRounds = 0;
        // Boxes, alerts and choosers stay above this window.
        DialogStacking dialogs { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    // Sets JUCE's global scale from the desktop's scale and the UI size (percent).
    static void applyUiScale (int percent);

    // The first file named among the arguments, or an empty File.
    static juce::File fileFromArguments (const juce::StringArray& args);

private:
    // Declared first: it outlives every window drawn with it.
    std::unique_ptr<WideLookAndFeel> lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
};
