/*
 * Opens libX11 on the first call of get() and looks up by name the functions the program needs.
 * The handle and the lookups together decide usable(), which withDisplay() asks before it calls
 * through the pointers.
 */
#include "ui/displays/XLibrary.h"

#include <dlfcn.h>

const XLibrary& XLibrary::get()
{
    // Never closed: JUCE and the window hints may still call into it while the program ends.
    static const XLibrary library;
    return library;
}

XLibrary::XLibrary() : handle (dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
{
    // The pointers keep their null defaults then, and usable() is false.
    if (handle == nullptr)
        return;
    load (openDisplay, "XOpenDisplay");
    load (closeDisplay, "XCloseDisplay");
    load (defaultScreen, "XDefaultScreen");
    load (allocSizeHints, "XAllocSizeHints");
    load (setNormalHints, "XSetWMNormalHints");
    load (getNormalHints, "XGetWMNormalHints");
    load (getGeometry, "XGetGeometry");
    load (internAtom, "XInternAtom");
    load (changeProperty, "XChangeProperty");
    load (getProperty, "XGetWindowProperty");
    load (setTransientForHint, "XSetTransientForHint");
    load (getTransientForHint, "XGetTransientForHint");
    load (getDefault, "XGetDefault");
    load (resourceManagerString, "XResourceManagerString");
    load (freeMemory, "XFree");
    load (setErrorHandler, "XSetErrorHandler");
    load (sync, "XSync");
}

template <typename Fn>
void XLibrary::load (Fn& fn, const char* name)
{
    fn = (Fn) dlsym (handle, name);
    // Once false it stays false, so a single missing symbol makes the whole library unusable.
    complete = complete && fn != nullptr;
}
