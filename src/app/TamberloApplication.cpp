/*
 * Starts and ends the program and keeps its window at one fixed size on the desktop. Start-up sets
 * the look and feel, the typeface and the global scale before it builds the window, because the
 * window is drawn and measured with all three. Afterwards moves, resizes, renames and a short
 * timer all lead to one helper, which states the size and title again to X11. A new UI size
 * loosens that hold, rescales, and lets the same timer restore it.
 */
#include "app/TamberloApplication.h"

#include "app/DefaultTypeface.h"
#include "app/MainComponent.h"
#include "app/UiScale.h"
#include "app/X11WindowHints.h"
#include "ui/scenes/ProgramSettings.h"
#include "ui/widgets/LogoArtwork.h"

#include <cstdlib>

// The window is put on the desktop only once it has its content and final size: added at
// construction, JUCE would create (and some window managers show) an empty window first.
TamberloApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton, false)
{
    // Set before the window goes on the desktop, because the style flags passed to addToDesktop
    // depend on it.
    setUsingNativeTitleBar (true);
    // The window takes ownership of the content and, through the second argument, its size from
    // it.
    setContentOwned (new MainComponent(), true);
    // The content has one size; a resizable or maximisable window would only show stale pixels
    // around it.
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    addToDesktop (getDesktopWindowStyleFlags());
    // The icon belongs to the native peer, which exists only after addToDesktop.
    if (auto logo = createLogoDrawable (logoWithRing); logo != nullptr && getPeer() != nullptr)
    {
        juce::Image icon (juce::Image::ARGB, 128, 128, true);
        juce::Graphics g (icon);
        logo->drawWithin (g, icon.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        getPeer()->setIcon (icon);
    }
    setVisible (true);
    // Has to follow setVisible, because the helper returns early while the window is hidden.
    tellWindowManager();
    startTimer (200);
    if (auto* content = dynamic_cast<MainComponent*> (getContentComponent()))
        if (auto* scene = content->getMainScene())
            scene->optionsScene->onUiSizeChanged = [this] (int percent) { rescale (percent); };
}

void TamberloApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void TamberloApplication::MainWindow::setName (const juce::String& newName)
{
    // The base class stores the name first, since tellWindowManager reads it back through getName.
    DocumentWindow::setName (newName);
    tellWindowManager();
}

void TamberloApplication::MainWindow::resized()
{
    // This can run while the constructor is still sizing the window; the helper then finds no peer
    // and does nothing.
    DocumentWindow::resized();
    tellWindowManager();
}

void TamberloApplication::MainWindow::moved()
{
    DocumentWindow::moved();
    tellWindowManager();
}

// Ten ticks of 200 ms repeat the hints for about two seconds, then the timer stops itself.
void TamberloApplication::MainWindow::timerCallback()
{
    tellWindowManager();
    if (++hintRounds >= 10)
        stopTimer();
}

void TamberloApplication::MainWindow::tellWindowManager()
{
    auto* peer = getPeer();
    if (peer == nullptr || ! isVisible())
        return;
    const auto window = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    X11WindowHints::fixSize (window);
    X11WindowHints::setUtf8Title (window, getName().toStdString());
}

void TamberloApplication::MainWindow::focusGained (FocusChangeType)
{
    // Without this the window itself keeps the focus when it is activated, and the keys of the
    // main scene only work after a click into it.
    if (auto* content = dynamic_cast<MainComponent*> (getContentComponent()))
        if (auto* scene = content->getMainScene(); scene != nullptr && scene->isShowing())
            scene->grabKeyboardFocus();
}

void TamberloApplication::MainWindow::activeWindowStatusChanged()
{
    DocumentWindow::activeWindowStatusChanged();
    // The call comes on losing activation as well; only gaining it rereads the presets.
    if (! isActiveWindow())
        return;
    if (auto* content = dynamic_cast<MainComponent*> (getContentComponent()))
        if (auto* scene = content->getMainScene())
            scene->rereadPresetFile();
}

juce::File TamberloApplication::fileFromArguments (const juce::StringArray& args)
{
    for (auto& arg : args)
    {
        // With the arguments "-x song.wav" the first is skipped and song.wav is resolved against
        // the working directory; an absolute path stays as it is.
        const auto path = arg.unquoted();
        if (path.isEmpty() || path.startsWith ("-"))
            continue;
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }
    return {};
}

void TamberloApplication::applyUiScale (int percent)
{
    // The factor in force is divided out so that repeated calls don't compound: a reported scale
    // of 3 under a factor of 1.5 gives 2.
    auto& desktop = juce::Desktop::getInstance();
    const auto* display = desktop.getDisplays().getPrimaryDisplay();
    // JUCE's display scale already holds the global factor in force.
    const double juceScale = display != nullptr ? display->scale / desktop.getGlobalScaleFactor() : 1.0;
    const double desktopScale = UiScale::desktopScale (std::getenv ("GDK_SCALE"), X11WindowHints::xftDpi());
    desktop.setGlobalScaleFactor ((float) UiScale::globalFactor (desktopScale, juceScale, percent));
}

void TamberloApplication::MainWindow::rescale (int percent)
{
    // The old minimum and maximum go first, or the window manager could hold the window at its
    // former size.
    if (auto* peer = getPeer())
        X11WindowHints::releaseSize ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
    applyUiScale (percent);
    // Without the reset a finished count would stop the timer after one tick.
    hintRounds = 0;
    startTimer (200);
}

void TamberloApplication::initialise (const juce::String&)
{
    lookAndFeel = std::make_unique<WideLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    DefaultTypeface::useWideCoverage();
    applyUiScale (ProgramSettings::forProgram().getInt (ProgramSettings::uiScaleKey, 100));
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    const auto file = fileFromArguments (getCommandLineParameterArray());
    if (file != juce::File())
        if (auto* content = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
            content->openFileAtStart (file);
}

void TamberloApplication::shutdown()
{
    // The window goes while its look and feel is still alive and set as the default.
    mainWindow = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
