#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <sys/types.h>
#include <vector>

// Opens a file or address with the desktop's opener (xdg-open) as a child process and reaps the
// child when it ends, so no zombie is left behind. When the opener cannot be started, or ends
// with a failure soon after (no browser, no handler for the file), onFailure is told why.
// The child is polled from a timer: no thread waits on it. [message thread]
class DesktopOpener : private juce::Timer
{
public:
    explicit DesktopOpener (juce::String openerProgram = "xdg-open");
    // A child still running is left to run (the user's browser); init reaps it later.
    ~DesktopOpener() override;

    // Starts the opener on target; false when it could not be started (onFailure is then called).
    bool open (const juce::String& target);
    // Children started and not yet reaped.
    int getNumRunning() const noexcept { return (int) children.size(); }
    // Process id of the last child started, -1 before any.
    pid_t getLastPid() const noexcept { return lastPid; }

    std::function<void (const juce::String& reason)> onFailure;

    // A failure reported later than this after the start belongs to a program the user has
    // been using (a browser closed with an error), not to the opening.
    static constexpr int reportFailuresWithinMs = 15000;

private:
    struct Child
    {
        pid_t pid;
        juce::String target;
        juce::uint32 startedAt;
    };

    void timerCallback() override;
    void fail (const juce::String& reason);

    juce::String opener;
    std::vector<Child> children;
    pid_t lastPid = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopOpener)
};
