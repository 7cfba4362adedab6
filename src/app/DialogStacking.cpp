/*
 * Looks through the desktop's windows every 100 ms and marks each new lasting one transient for
 * the main window, comparing the handles found in a pass with those marked before.
 */
#include "app/DialogStacking.h"

#include "app/X11WindowHints.h"

#include <iterator>

DialogStacking::DialogStacking (juce::Component& mainWindow) : owner (mainWindow)
{
    startTimer (100);
}

DialogStacking::~DialogStacking()
{
    stopTimer();
}

void DialogStacking::update()
{
    // The main window has no native handle until it has a peer; a later tick tries again.
    auto* ownerPeer = owner.getPeer();
    if (ownerPeer == nullptr)
        return;
    const auto ownerHandle = (unsigned long) (juce::pointer_sized_uint) ownerPeer->getNativeHandle();

    // Collects this pass's handles so that marked can drop the others; a reused handle left there
    // would be skipped as already done.
    std::set<void*> present;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* component = desktop.getComponent (i);
        auto* peer = component != nullptr ? component->getPeer() : nullptr;
        // Tooltips and menus are the toolkit's own short-lived windows, stacked by JUCE.
        if (peer == nullptr || peer == ownerPeer || (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
            continue;
        void* handle = peer->getNativeHandle();
        present.insert (handle);
        // A handle is remembered only once the call succeeds, so a failed one is repeated at the
        // next tick.
        if (marked.count (handle) == 0 && X11WindowHints::setTransientFor ((unsigned long) (juce::pointer_sized_uint) handle, ownerHandle))
            marked.insert (handle);
    }
    // Handles of closed windows may be reused by the server for new ones.
    for (auto it = marked.begin(); it != marked.end();)
        it = present.count (*it) != 0 ? std::next (it) : marked.erase (it);
}
