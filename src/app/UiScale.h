#pragma once

// How large the window is drawn: the desktop's scale (GDK_SCALE, else Xft.dpi / 96) times the
// UI size chosen on the options screen, as one factor for JUCE, which already applies a scale
// of its own for the display (from the monitor's size; 1 under most X servers).
namespace UiScale
{

// GDK_SCALE's whole number when set and positive, else xftDpi / 96 when the desktop gives a
// dpi, else 0 (the desktop says nothing).
double desktopScale (const char* gdkScale, double xftDpi);

// The factor for juce::Desktop::setGlobalScaleFactor: desktop × percent / 100 over JUCE's own
// display scale (JUCE's scale stands where the desktop says nothing); within 0.5 to 4.
double globalFactor (double desktop, double juceDisplayScale, int percent);

} // namespace UiScale
