/*
 * Tries out a throwaway GLX context on an X display and reports whether that worked. It checks for
 * the GLX extension, then for a matching framebuffer configuration, then creates the context; the
 * first step that fails gives false. The context is never made current.
 */
#include "ui/displays/OpenGLProbe.h"

// Kept apart from JUCE's headers: Xlib's names clash with JUCE's.
#include "ui/displays/XLibrary.h"

#include <GL/glx.h>

namespace OpenGLProbe
{

bool canCreateContext (const char* displayName, const FramebufferSizes& sizes)
{
    return XLibrary::get().withDisplay (displayName, [&sizes] (const XLibrary& x, Display* display)
    {
        bool created = false;
        int errorBase = 0, eventBase = 0;
        if (! glXQueryExtension (display, &errorBase, &eventBase))
            return false;
        // GLX takes the colour and depth sizes as minimums, so a deeper configuration matches too.
        // None ends the list.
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
        // The array is the caller's to free, whether or not a context came of it.
        if (configs != nullptr)
            x.freeMemory (configs);
        return created;
    });
}

} // namespace OpenGLProbe
