/* Kept apart from C++ sources: Xlib's names clash with JUCE's. */
#include <X11/Xlib.h>
#include <stdio.h>

static int tamberloIgnoreXError (Display* display, XErrorEvent* event)
{
    (void) display;
    fprintf (stderr, "X error ignored: code %d, request %d\n", event->error_code, event->request_code);
    return 0;
}

static int tamberloIgnoreXIOError (Display* display)
{
    (void) display;
    return 0;
}

void tamberloInstallXErrorHandlers (void)
{
    XSetErrorHandler (tamberloIgnoreXError);
    XSetIOErrorHandler (tamberloIgnoreXIOError);
}
