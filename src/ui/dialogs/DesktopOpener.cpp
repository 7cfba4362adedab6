/*
 * Runs the opener as a child process and watches it until it ends. open spawns the child, records
 * it with its start time and starts the timer. Each tick reaps the children that have ended and
 * reports early failures, and the timer stops once none remain.
 */
#include "ui/dialogs/DesktopOpener.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

DesktopOpener::DesktopOpener (juce::String openerProgram)
    : opener (std::move (openerProgram))
{
}

DesktopOpener::~DesktopOpener()
{
    stopTimer();
    // One last look: what has ended by now is reaped here rather than left as a zombie.
    for (const auto& child : children)
        waitpid (child.pid, nullptr, WNOHANG);
}

bool DesktopOpener::open (const juce::String& target)
{
    // argv needs non-const pointers, so it is built from local strings that stay alive through the
    // call.
    juce::String program = opener, argument = target;
    char* argv[] = { program.getCharPointer().getAddress(), argument.getCharPointer().getAddress(), nullptr };

    pid_t pid = -1;
    const int error = posix_spawnp (&pid, opener.toRawUTF8(), nullptr, nullptr, argv, environ);
    if (error != 0)
    {
        fail ("\"" + opener + "\" could not be started (" + juce::String (std::strerror (error))
              + "). Nothing on this system opens files or web pages for programs; open " + target + " yourself.");
        return false;
    }

    lastPid = pid;
    children.push_back ({ pid, target, juce::Time::getMillisecondCounter() });
    startTimer (100);
    return true;
}

void DesktopOpener::timerCallback()
{
    for (auto it = children.begin(); it != children.end();)
    {
        int status = 0;
        const pid_t done = waitpid (it->pid, &status, WNOHANG);
        // Zero means the child is still running.
        if (done == 0)
        {
            ++it;
            continue;
        }

        const bool ok = done == it->pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
        // The unsigned subtraction stays right when the millisecond counter wraps round to zero.
        const bool early = juce::Time::getMillisecondCounter() - it->startedAt < (juce::uint32) reportFailuresWithinMs;
        // Copied first, because erase destroys the entry that the message needs.
        const auto target = it->target;
        // -1 stands for a child ended by a signal or a failed waitpid.
        const int exitCode = done == it->pid && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        it = children.erase (it);

        if (! ok && early)
            fail ("\"" + opener + "\" could not open " + target + " (status " + juce::String (exitCode)
                  + "): no program for it may be installed. Open it yourself.");
    }

    if (children.empty())
        stopTimer();
}

void DesktopOpener::fail (const juce::String& reason)
{
    if (onFailure)
        onFailure (reason);
}
