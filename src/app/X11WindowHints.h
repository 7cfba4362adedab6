#pragma once

#include <string>

// What JUCE does not say to an X window manager: that the window has one size only (JUCE writes
// the size hints without a minimum and maximum after every move), and its title as UTF-8 in the
// property desktops read first. Each call is one short round trip on its own connection to the
// default display; without a display, or without libX11, nothing happens and false comes back.
// [message thread]
namespace X11WindowHints
{

// Whether the default display can be opened.
bool displayAvailable();
// The desktop's Xft.dpi resource (96 is 100 %), or 0 when it has none.
double xftDpi();
// WM_TRANSIENT_FOR: the window manager keeps window above owner (boxes, alerts, choosers).
bool setTransientFor (unsigned long window, unsigned long owner);
// The window's WM_TRANSIENT_FOR, or 0.
unsigned long transientFor (unsigned long window);

// Minimum and maximum size both the window's current size: no resizing, no maximise.
bool fixSize (unsigned long window);
// No minimum or maximum: the window may take a new size (a new UI scale), then fixSize again.
bool releaseSize (unsigned long window);
// _NET_WM_NAME and _NET_WM_ICON_NAME as UTF8_STRING.
bool setUtf8Title (unsigned long window, const std::string& utf8Title);

struct Hints
{
    bool hasMinimum = false, hasMaximum = false;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    std::string utf8Title;
};
// What the window manager is told, as read back from the server.
bool read (unsigned long window, Hints& hints);

} // namespace X11WindowHints
