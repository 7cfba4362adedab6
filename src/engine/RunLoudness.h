#pragma once

#include <atomic>
#include <cmath>
#include <limits>

// Loudness figures of the last offline run over its region. The processing thread writes them
// before the state becomes processed; others read them once they see that state.
struct RunLoudness
{
    // The source as played ("A") and the master ("B") over the processed region; -300: none.
    std::atomic<float> sourceLufs { -300.0f };
    std::atomic<float> masterLufs { -300.0f };
    // The target the run aimed at (NaN: none), whether the master landed within the tolerance,
    // and the drive the run chose for it.
    std::atomic<float> targetLufs { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<bool> targetReached { false };
    std::atomic<float> driveDb { 0.0f };
    // The ceiling the run held and whether it held it by true peak.
    std::atomic<float> ceilingDb { 0.0f };
    std::atomic<bool> truePeak { false };
    // Renders of the region the run made (more than one while searching a target).
    std::atomic<int> renders { 0 };

    bool hadTarget() const noexcept { return ! std::isnan (targetLufs.load()); }

    void clear() noexcept
    {
        sourceLufs = -300.0f;
        masterLufs = -300.0f;
        targetLufs = std::numeric_limits<float>::quiet_NaN();
        targetReached = false;
        driveDb = 0.0f;
        ceilingDb = 0.0f;
        truePeak = false;
        renders = 0;
    }
};
