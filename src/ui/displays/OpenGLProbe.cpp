#include "ui/displays/OpenGLProbe.h"

// Kept apart from JUCE's headers: Xlib's names clash with JUCE's.
#include <GL/glx.h>
#include <dlfcn.h>

namespace OpenGLProbe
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
        openDisplay = (OpenDisplay) dlsym (handle, "XOpenDisplay");
        closeDisplay = (CloseDisplay) dlsym (handle, "XCloseDisplay");
        defaultScreen = (DefaultScreenFn) dlsym (handle, "XDefaultScreen");
        freeMemory = (Free) dlsym (handle, "XFree");
        setErrorHandler = (SetErrorHandler) dlsym (handle, "XSetErrorHandler");
        sync = (Sync) dlsym (handle, "XSync");
    }
    ~XLibrary()
    {
        if (handle != nullptr)
            dlclose (handle);
    }
    bool ok() const
    {
        return openDisplay && closeDisplay && defaultScreen && freeMemory && setErrorHandler && sync;
    }

    using OpenDisplay = Display* (*) (const char*);
    using CloseDisplay = int (*) (Display*);
    using DefaultScreenFn = int (*) (Display*);
    using Free = int (*) (void*);
    using ErrorHandler = int (*) (Display*, XErrorEvent*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
    using Sync = int (*) (Display*, Bool);

    void* handle = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    DefaultScreenFn defaultScreen = nullptr;
    Free freeMemory = nullptr;
    SetErrorHandler setErrorHandler = nullptr;
    Sync sync = nullptr;
};

// Xlib's default handler ends the process on an error; a failed probe only answers false.
int ignoreError (Display*, XErrorEvent*) { return 0; }
}

bool canCreateContext (const char* displayName, const FramebufferSizes& sizes)
{
    XLibrary x;
    if (! x.ok())
        return false;

    Display* display = x.openDisplay (displayName);
    if (display == nullptr)
        return false;

    const auto previousHandler = x.setErrorHandler (ignoreError);
    bool created = false;
    int errorBase = 0, eventBase = 0;

    if (glXQueryExtension (display, &errorBase, &eventBase))
    {
        const int attributes[] = {
            GLX_RENDER_TYPE, GLX_RGBA_BIT,
            GLX_DOUBLEBUFFER, True,
            GLX_RED_SIZE, sizes.red,
            GLX_GREEN_SIZE, sizes.green,
            GLX_BLUE_SIZE, sizes.blue,
            GLX_ALPHA_SIZE, sizes.alpha,
            GLX_DEPTH_SIZE, sizes.depth,
            GLX_STENCIL_SIZE, sizes.stencil,
            None
        };
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig (display, x.defaultScreen (display), attributes, &count);
        if (configs != nullptr && count > 0)
        {
            if (GLXContext context = glXCreateNewContext (display, configs[0], GLX_RGBA_TYPE, nullptr, True))
            {
                created = true;
                glXDestroyContext (display, context);
            }
        }
        if (configs != nullptr)
            x.freeMemory (configs);
    }

    x.sync (display, False);
    x.setErrorHandler (previousHandler);
    x.closeDisplay (display);
    return created;
}

} // namespace OpenGLProbe
