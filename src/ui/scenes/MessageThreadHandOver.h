#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <utility>

// How a job's reports reach a screen: handed to the message thread, and dropped there when the
// screen has gone meanwhile. [any thread]
template <typename Screen, typename Work>
void handToMessageThread (Screen* screen, Work work)
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<Screen> (screen), work = std::move (work)]() mutable
    {
        if (auto* s = safe.getComponent())
            work (*s);
    });
}

// The same for progress: at most one report waits in the queue however fast the job reports;
// posted is the screen's flag for it.
template <typename Screen, typename Work>
void handProgressToMessageThread (Screen* screen, std::atomic<bool> Screen::*posted, Work work)
{
    if ((screen->*posted).exchange (true))
        return;
    handToMessageThread (screen, [posted, work = std::move (work)] (Screen& s) mutable
    {
        (s.*posted).store (false);
        work (s);
    });
}
