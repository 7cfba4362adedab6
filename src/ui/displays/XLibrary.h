#pragma once

// Include only from sources that do not include JUCE: Xlib's names clash with JUCE's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// libX11, loaded at run time once for the whole program (as JUCE itself does, so the program
// does not link it), and the display work done through it. [message thread]
struct XLibrary
{
    // The one instance; usable() is false without libX11.
    static const XLibrary& get();

    bool usable() const noexcept { return handle != nullptr && complete; }

    // Runs work (const XLibrary&, Display*) -> bool on its own connection to the named display
    // (null: $DISPLAY) with a quiet error handler; false without libX11 or a display.
    template <typename Work>
    bool withDisplay (const char* displayName, Work&& work) const
    {
        if (! usable())
            return false;
        Display* display = openDisplay (displayName);
        if (display == nullptr)
            return false;
        const auto previous = setErrorHandler (ignoreError);
        const bool done = work (*this, display);
        sync (display, False);
        setErrorHandler (previous);
        closeDisplay (display);
        return done;
    }

    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    int (*defaultScreen) (Display*) = nullptr;
    XSizeHints* (*allocSizeHints)() = nullptr;
    void (*setNormalHints) (Display*, Window, XSizeHints*) = nullptr;
    Status (*getNormalHints) (Display*, Window, XSizeHints*, long*) = nullptr;
    Status (*getGeometry) (Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*, unsigned int*,
                           unsigned int*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    int (*changeProperty) (Display*, Window, Atom, Atom, int, int, const unsigned char*, int) = nullptr;
    int (*getProperty) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                        unsigned long*, unsigned char**) = nullptr;
    int (*setTransientForHint) (Display*, Window, Window) = nullptr;
    Status (*getTransientForHint) (Display*, Window, Window*) = nullptr;
    char* (*getDefault) (Display*, const char*, const char*) = nullptr;
    char* (*resourceManagerString) (Display*) = nullptr;
    int (*freeMemory) (void*) = nullptr;
    XErrorHandler (*setErrorHandler) (XErrorHandler) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;

    XLibrary (const XLibrary&) = delete;
    XLibrary& operator= (const XLibrary&) = delete;

private:
    XLibrary();
    template <typename Fn>
    void load (Fn& fn, const char* name);
    // A window that has gone meanwhile, or a failed probe, must not end the process through
    // Xlib's default handler.
    static int ignoreError (Display*, XErrorEvent*) { return 0; }

    void* handle = nullptr;
    bool complete = true;
};
