#include "app/TamberloApplication.h"

#include "app/MainComponent.h"

TamberloApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void TamberloApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void TamberloApplication::MainWindow::focusGained (FocusChangeType)
{
    // Without this the window itself keeps the focus when it is activated, and the keys of the
    // main scene only work after a click into it.
    if (auto* content = dynamic_cast<MainComponent*> (getContentComponent()))
        if (auto* scene = content->getMainScene(); scene != nullptr && scene->isShowing())
            scene->grabKeyboardFocus();
}

juce::File TamberloApplication::fileFromArguments (const juce::StringArray& args)
{
    for (auto& arg : args)
    {
        const auto path = arg.unquoted();
        if (path.isEmpty() || path.startsWith ("-"))
            continue;
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }
    return {};
}

void TamberloApplication::initialise (const juce::String&)
{
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    const auto file = fileFromArguments (getCommandLineParameterArray());
    if (file != juce::File())
        if (auto* content = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
            content->openFileAtStart (file);
}

void TamberloApplication::shutdown()
{
    mainWindow = nullptr;
}
