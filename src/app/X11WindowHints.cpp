#include "app/X11WindowHints.h"

// Kept apart from JUCE's headers: Xlib's names clash with JUCE's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

namespace X11WindowHints
{

namespace
{
// libX11 is loaded at run time, as JUCE itself does, so the program does not link it.
struct XLibrary
{
    XLibrary() : handle (dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
    {
        if (handle == nullptr)
            return;
        load (openDisplay, "XOpenDisplay");
        load (closeDisplay, "XCloseDisplay");
        load (allocSizeHints, "XAllocSizeHints");
        load (setNormalHints, "XSetWMNormalHints");
        load (getNormalHints, "XGetWMNormalHints");
        load (getGeometry, "XGetGeometry");
        load (internAtom, "XInternAtom");
        load (changeProperty, "XChangeProperty");
        load (getProperty, "XGetWindowProperty");
        load (freeMemory, "XFree");
        load (setErrorHandler, "XSetErrorHandler");
        load (sync, "XSync");
    }
    ~XLibrary()
    {
        if (handle != nullptr)
            dlclose (handle);
    }
    template <typename Fn>
    void load (Fn& fn, const char* name)
    {
        fn = (Fn) dlsym (handle, name);
        ok = ok && fn != nullptr;
    }

    void* handle = nullptr;
    bool ok = true;
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    XSizeHints* (*allocSizeHints)() = nullptr;
    void (*setNormalHints) (Display*, Window, XSizeHints*) = nullptr;
    Status (*getNormalHints) (Display*, Window, XSizeHints*, long*) = nullptr;
    Status (*getGeometry) (Display*, Drawable, Window*, int*, int*, unsigned int*, unsigned int*, unsigned int*,
                           unsigned int*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    int (*changeProperty) (Display*, Window, Atom, Atom, int, int, const unsigned char*, int) = nullptr;
    int (*getProperty) (Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                        unsigned long*, unsigned char**) = nullptr;
    int (*freeMemory) (void*) = nullptr;
    XErrorHandler (*setErrorHandler) (XErrorHandler) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
};

// A window that has gone meanwhile must not end the process through Xlib's default handler.
int ignoreError (Display*, XErrorEvent*) { return 0; }

// Runs work with an open display and a quiet error handler; false without a display.
template <typename Work>
bool withDisplay (Work&& work)
{
    XLibrary x;
    if (x.handle == nullptr || ! x.ok)
        return false;
    Display* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return false;
    const auto previous = x.setErrorHandler (ignoreError);
    const bool done = work (x, display);
    x.sync (display, False);
    x.setErrorHandler (previous);
    x.closeDisplay (display);
    return done;
}
}

bool fixSize (unsigned long window)
{
    return withDisplay ([window] (XLibrary& x, Display* display)
    {
        Window root;
        int left = 0, top = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        if (! x.getGeometry (display, window, &root, &left, &top, &width, &height, &border, &depth))
            return false;

        XSizeHints* hints = x.allocSizeHints();
        if (hints == nullptr)
            return false;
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

bool setUtf8Title (unsigned long window, const std::string& utf8Title)
{
    return withDisplay ([&] (XLibrary& x, Display* display)
    {
        const Atom utf8 = x.internAtom (display, "UTF8_STRING", False);
        for (const char* name : { "_NET_WM_NAME", "_NET_WM_ICON_NAME" })
            x.changeProperty (display, window, x.internAtom (display, name, False), utf8, 8, PropModeReplace,
                              (const unsigned char*) utf8Title.data(), (int) utf8Title.size());
        return true;
    });
}

bool read (unsigned long window, Hints& result)
{
    return withDisplay ([&] (XLibrary& x, Display* display)
    {
        XSizeHints* hints = x.allocSizeHints();
        if (hints == nullptr)
            return false;
        long supplied = 0;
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
