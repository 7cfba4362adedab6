#include "app/MainComponent.h"
#include "app/TamberloApplication.h"
#include "app/X11WindowHints.h"
#include "base/ControlTable.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

// The real window on the test's X display: one size for the window manager, no maximise
// button, and a title in UTF-8 where desktops read it.
TEST (MainWindow, FixedSizeAndUtf8TitleForTheWindowManager)
{
    const auto controls = controlTable.snapshot();
    {
        TamberloApplication::MainWindow window ("Tamberlo II");
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        EXPECT_EQ (peer->getStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton, 0);
        EXPECT_EQ (peer->getStyleFlags() & juce::ComponentPeer::windowIsResizable, 0);
        const auto handle = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();

        // JUCE rewrites the hints when it first paints; they must still hold afterwards.
        uitest::pump (2500);
        X11WindowHints::Hints hints;
        ASSERT_TRUE (X11WindowHints::read (handle, hints));
        EXPECT_TRUE (hints.hasMinimum && hints.hasMaximum);
        EXPECT_EQ (hints.minWidth, 1040);
        EXPECT_EQ (hints.maxWidth, 1040);
        EXPECT_EQ (hints.minHeight, 540);
        EXPECT_EQ (hints.maxHeight, 540);

        const auto title = juce::String::fromUTF8 ("Tamberlo II - \xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f \xe2\x82\xac \xe6\xad\x8c.wav");
        window.setName (title);
        ASSERT_TRUE (X11WindowHints::read (handle, hints));
        EXPECT_EQ (juce::String::fromUTF8 (hints.utf8Title.c_str()), title);

        // A move keeps the hints (JUCE writes them again on every programmatic move).
        window.setTopLeftPosition (window.getX() + 10, window.getY() + 10);
        ASSERT_TRUE (X11WindowHints::read (handle, hints));
        EXPECT_TRUE (hints.hasMinimum && hints.hasMaximum);
        EXPECT_EQ (hints.maxWidth, 1040);
    }
    controlTable.setAll (controls);
}
