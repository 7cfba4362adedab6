/*
 * Keeps a linked list of path records that guards claim and release, and that a signal handler
 * walks to unlink the armed ones. A guard claims a record through taken, writes the path between
 * two version increments, then arms it. The handler copies a path only from an armed record with
 * an even version, and drops the copy if the version has moved since.
 */
#include "base/TemporaryFileGuard.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

struct TemporaryFileGuard::Record
{
    std::atomic<bool> taken { false };
    // Odd while the path is being written: the handler then skips the record.
    std::atomic<unsigned> version { 0 };
    std::atomic<bool> armed { false };
    std::atomic<Record*> next { nullptr };
    char path[PATH_MAX] {};
};

namespace
{
std::atomic<TemporaryFileGuard::Record*>& head()
{
    static std::atomic<TemporaryFileGuard::Record*> first { nullptr };
    return first;
}
}

// Only lock-free atomics, a copy on the stack and unlink(): all safe inside a signal handler.
extern "C" void tamberloRemoveTemporariesAndDie (int signalNumber)
{
    static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free
                   && std::atomic<void*>::is_always_lock_free);
    char path[PATH_MAX];
    for (auto* r = head().load(); r != nullptr; r = r->next.load())
    {
        const unsigned before = r->version.load();
        if ((before & 1u) != 0 || ! r->armed.load())
            continue;
        std::memcpy (path, r->path, sizeof (path));
        path[sizeof (path) - 1] = 0;
        // With version 4 before the copy and 6 after, another path was written meanwhile and the
        // copy may mix the two, so nothing is unlinked.
        if (r->version.load() == before && r->armed.load())
            ::unlink (path);
    }
    // The signal stays blocked while its handler runs, so the raised one takes effect on return
    // and ends the process by the default action.
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

TemporaryFileGuard::TemporaryFileGuard (const juce::File& temporary)
    : TemporaryFileGuard (temporary.getFullPathName().toStdString())
{
}

TemporaryFileGuard::TemporaryFileGuard (const std::string& path)
{
    // A longer path cannot be unlinked by name anyway.
    if (path.size() >= PATH_MAX)
        return;
    for (auto* r = head().load(); r != nullptr && record == nullptr; r = r->next.load())
    {
        bool expected = false;
        if (r->taken.compare_exchange_strong (expected, true))
            record = r;
    }
    if (record == nullptr)
    {
        record = new Record();
        record->taken = true;
        auto* first = head().load();
        // A failed exchange reloads first with the current head, so next must be stored again
        // before each try.
        do
            record->next.store (first);
        while (! head().compare_exchange_weak (first, record));
    }
    record->version.fetch_add (1);
    std::strcpy (record->path, path.c_str());
    record->version.fetch_add (1);
    record->armed.store (true);
}

TemporaryFileGuard::~TemporaryFileGuard()
{
    if (record == nullptr)
        return;
    // Disarmed before release: in the other order a new guard could claim and arm the record, then
    // have it disarmed here.
    record->armed.store (false);
    record->taken.store (false);
}

void TemporaryFileGuard::removeOnTerminationSignals()
{
    static const bool installed = []
    {
        struct sigaction action {};
        action.sa_handler = tamberloRemoveTemporariesAndDie;
        sigemptyset (&action.sa_mask);
        for (int s : { SIGINT, SIGTERM, SIGHUP })
            sigaction (s, &action, nullptr);
        return true;
    }();
    juce::ignoreUnused (installed);
}
