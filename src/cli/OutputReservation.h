#pragma once

#include "base/TemporaryFileGuard.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

// The right to write one output file, held by one render at a time across processes: an
// exclusive lock on a hidden file beside the output (".<name>.tamberlo-lock"). The kernel drops
// the lock when the process ends in any way, so a killed render never blocks a later one; the
// file itself is removed when the reservation goes, by the termination signals' handler, or by
// a later render's clean-up of stale temporaries.
class OutputReservation
{
public:
    explicit OutputReservation (const juce::File& output);
    // An output written under a stand-in name and renamed to name (any bytes) once done: the
    // reservation is of that name, so that it excludes whoever writes the file itself.
    OutputReservation (const juce::File& standIn, const std::string& name);
    ~OutputReservation();

    bool isHeld() const noexcept { return fd >= 0; }
    // Why not held: another run is writing the output, or the folder refuses the lock file.
    const juce::String& error() const noexcept { return why; }

    static juce::File lockFileFor (const juce::File& output);
    static bool isReservationName (const std::string& fileName); // bytes, any

private:
    void reserve (const juce::String& shownPath);

    std::string lockPath; // bytes
    std::unique_ptr<TemporaryFileGuard> guard;
    int fd = -1;
    juce::String why;

    JUCE_DECLARE_NON_COPYABLE (OutputReservation)
};
