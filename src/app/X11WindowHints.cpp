/*
 * Reads and writes window properties directly through Xlib, beside what JUCE itself sets. Each
 * function hands a lambda to withDisplay, which supplies the library's functions and an open
 * display, and the lambda's result becomes the function's own. Size hints are read, changed and
 * written back whole, so hints set by others survive.
 */
#include "app/X11WindowHints.h"

// Kept apart from JUCE's headers: Xlib's names clash with JUCE's.
#include "ui/displays/XLibrary.h"

#include <X11/Xatom.h>

#include <cstdlib>
#include <utility>

namespace X11WindowHints
{

namespace
{
template <typename Work>
bool withDisplay (Work&& work)
{
    return XLibrary::get().withDisplay (nullptr, std::forward<Work> (work));
}
}

bool displayAvailable()
{
    return withDisplay ([] (const XLibrary&, Display*) { return true; });
}

double xftDpi()
{
    // Stays 0 when no display opens, when the resource is absent or when its text is not a number.
    // The string belongs to Xlib and is not freed here.
    double dpi = 0.0;
    withDisplay ([&dpi] (const XLibrary& x, Display* display)
    {
        if (const char* value = x.getDefault (display, "Xft", "dpi"))
            dpi = std::atof (value);
        return true;
    });
    return dpi;
}

bool setTransientFor (unsigned long window, unsigned long owner)
{
    return withDisplay ([=] (const XLibrary& x, Display* display)
    {
        // An owner already in place is left alone, so repeated calls cause no needless property
        // change.
        Window current = 0;
        if (x.getTransientForHint (display, window, &current) && current == owner)
            return true;
        x.setTransientForHint (display, window, owner);
        return true;
    });
}

unsigned long transientFor (unsigned long window)
{
    Window owner = 0;
    withDisplay ([&] (const XLibrary& x, Display* display)
    {
        return x.getTransientForHint (display, window, &owner) != 0;
    });
    return owner;
}

bool fixSize (unsigned long window)
{
    return withDisplay ([window] (const XLibrary& x, Display* display)
    {
        // The size comes from the server in real pixels, the unit the hints use, not in JUCE's
        // scaled units. Asking before the allocation leaves nothing to free if it fails.
        Window root;
        int left = 0, top = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (! x.getGeometry (display, window, &root, &left, &top, &width, &height, &border, &depth))
            return false;

        XSizeHints* hints = x.allocSizeHints();
        if (hints == nullptr)
            return false;
        // Xlib allocates the structure zeroed, so a window without earlier hints starts with no
        // flags set.
        long supplied = 0;
        x.getNormalHints (display, window, hints, &supplied);
        hints->flags |= PMinSize | PMaxSize | PSize;
        hints->width = hints->min_width = hints->max_width = (int) width;
        hints->height = hints->min_height = hints->max_height = (int) height;
        x.setNormalHints (display, window, hints);
        x.freeMemory (hints);
        return true;
    });
}

bool releaseSize (unsigned long window)
{
    return withDisplay ([window] (const XLibrary& x, Display* display)
    {
        XSizeHints* hints = x.allocSizeHints();
        if (hints == nullptr)
            return false;
        long supplied = 0;
        x.getNormalHints (display, window, hints, &supplied);
        // Clearing the flags is enough: the old numbers stay in the structure but no longer count.
        hints->flags &= ~(PMinSize | PMaxSize);
        x.setNormalHints (display, window, hints);
        x.freeMemory (hints);
        return true;
    });
}

bool setUtf8Title (unsigned long window, const std::string& utf8Title)
{
    return withDisplay ([&] (const XLibrary& x, Display* display)
    {
        // False lets the server create an atom that doesn't exist yet. Format 8 means the data is
        // bytes, so the length is the string's byte count without a terminator.
        const Atom utf8 = x.internAtom (display, "UTF8_STRING", False);
        for (const char* name : { "_NET_WM_NAME", "_NET_WM_ICON_NAME" })
            x.changeProperty (display, window, x.internAtom (display, name, False), utf8, 8, PropModeReplace,
                              (const unsigned char*) utf8Title.data(), (int) utf8Title.size());
        return true;
    });
}

bool read (unsigned long window, Hints& result)
{
    return withDisplay ([&] (const XLibrary& x, Display* display)
    {
        XSizeHints* hints = x.allocSizeHints();
        if (hints == nullptr)
            return false;
        long supplied = 0;
        // Without size hints on the window, the result's size fields keep the values the caller
        // passed in.
        if (x.getNormalHints (display, window, hints, &supplied))
        {
            result.hasMinimum = (hints->flags & PMinSize) != 0;
            result.hasMaximum = (hints->flags & PMaxSize) != 0;
            result.minWidth = hints->min_width;
            result.minHeight = hints->min_height;
            result.maxWidth = hints->max_width;
            result.maxHeight = hints->max_height;
        }
        x.freeMemory (hints);

        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length limit counts 32-bit units, so at most 16384 bytes of title are read. A
        // missing title leaves utf8Title unchanged, and the function still returns true.
        if (x.getProperty (display, window, x.internAtom (display, "_NET_WM_NAME", False), 0, 4096, False,
                           x.internAtom (display, "UTF8_STRING", False), &type, &format, &count, &after, &data)
                == Success
            && data != nullptr)
        {
            result.utf8Title.assign ((const char*) data, count);
            x.freeMemory (data);
        }
        return true;
    });
}

} // namespace X11WindowHints
