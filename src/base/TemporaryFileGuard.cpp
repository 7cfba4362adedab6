#include "base/TemporaryFileGuard.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{
// A batch holds up to three temporary files per input at once (a decoded source, the chain's
// floats and the master being written), several inputs at a time.
constexpr int numSlots = 64;
constexpr size_t maxPath = 4096;

struct Slot
{
    std::atomic<bool> inUse { false };
    std::atomic<bool> filled { false };
    char path[maxPath] {};
};
Slot slots[numSlots];

extern "C" void removeAndDie (int signalNumber)
{
    for (auto& s : slots)
        if (s.filled.load())
            ::unlink (s.path);
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}
}

TemporaryFileGuard::TemporaryFileGuard (const juce::File& temporary)
{
    const auto path = temporary.getFullPathName();
    if (path.getNumBytesAsUTF8() >= maxPath)
        return;
    for (int i = 0; i < numSlots; ++i)
    {
        bool expected = false;
        if (slots[i].inUse.compare_exchange_strong (expected, true))
        {
            std::strcpy (slots[i].path, path.toRawUTF8());
            slots[i].filled.store (true);
            slot = i;
            return;
        }
    }
}

TemporaryFileGuard::~TemporaryFileGuard()
{
    if (slot < 0)
        return;
    slots[slot].filled.store (false);
    slots[slot].inUse.store (false);
}

void TemporaryFileGuard::removeOnTerminationSignals()
{
    static const bool installed = []
    {
        struct sigaction action {};
        action.sa_handler = removeAndDie;
        sigemptyset (&action.sa_mask);
        for (int s : { SIGINT, SIGTERM, SIGHUP })
            sigaction (s, &action, nullptr);
        return true;
    }();
    juce::ignoreUnused (installed);
}
