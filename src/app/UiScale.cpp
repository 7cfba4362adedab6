/*
 * Works out the scale factor for JUCE from plain numbers, with no state.
 */
#include "app/UiScale.h"

#include <algorithm>
#include <cstdlib>

namespace UiScale
{

double desktopScale (const char* gdkScale, double xftDpi)
{
    if (gdkScale != nullptr && *gdkScale != 0)
    {
        const int whole = std::atoi (gdkScale);
        if (whole > 0)
            return whole;
    }
    return xftDpi > 0.0 ? xftDpi / 96.0 : 0.0;
}

double globalFactor (double desktop, double juceDisplayScale, int percent)
{
    const double display = juceDisplayScale > 0.0 ? juceDisplayScale : 1.0;
    // A desktop scale of 1.5 at 150 percent wants 2.25; if JUCE already applies 1.5, the factor
    // returned is 1.5.
    const double wanted = (desktop > 0.0 ? desktop : display) * std::clamp (percent, 100, 200) / 100.0;
    return std::clamp (wanted / display, 0.5, 4.0);
}

} // namespace UiScale
