/* Linked into every program of the address build only. The leak check runs at exit, after the
 * GL driver has been unloaded with JUCE's X display: blocks the driver keeps in its own globals
 * then look leaked, and its frames cannot even be named for a suppression. Libraries therefore
 * stay loaded until exit; nothing of ours depends on one really going away. */
#include <dlfcn.h>

int dlclose (void* handle)
{
    (void) handle;
    return 0;
}
