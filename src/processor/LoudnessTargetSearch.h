#pragma once

#include <functional>
#include <string>

// Finds the least drive into the loudness limiter at which a master, its detected peak on the
// ceiling, reaches a loudness target, and the final gain for it.
//
// Each probe renders the whole region at one drive, so the search is bounded: at most three
// renders in all, putting a kept render back included. The first is undriven: a track already
// loud enough is only turned down. The second aims at the target from the chain's typical
// loudness-versus-drive curve; the third from that curve fitted through the second. A driven
// master keeps its peak within peakSlackDb of the ceiling unless the last render overshoots the
// window those leave.
class LoudnessTargetSearch
{
public:
    // What one render of the region measured, before any final gain.
    struct Measurement
    {
        double integratedLufs = -300.0; // -300: no loudness (silence)
        double peak = 0.0;              // linear, as the run detects it (sample or true peak)
    };

    // The region's callbacks. render leaves its result in the output; keep saves the output
    // aside, restore puts the saved one back.
    struct Region
    {
        std::function<Measurement (float driveDb)> render;
        std::function<void()> keep;
        std::function<void()> restore;
    };

    struct Outcome
    {
        float driveDb = 0.0f;
        // Linear gain for the rendered region in the output.
        float finalGain = 1.0f;
        // Loudness the final gain gives, by the chosen render's measurement.
        double expectedLufs = -300.0;
        bool reached = false;
        int renders = 0;
    };

    static constexpr float maximumDriveDb = 24.0f;
    static constexpr int maximumRenders = 3;
    // How far from the target a master may land.
    static constexpr double toleranceLu = 0.2;
    // How far under the ceiling a driven master's peak may stay.
    static constexpr double peakSlackDb = 0.1;
    static bool landsOnTarget (float lufs, float targetLufs)
    {
        const auto tolerance = (float) toleranceLu;
        return lufs >= targetLufs - tolerance && lufs <= targetLufs + tolerance;
    }

    // Targets the choice offers, and the range a typed value may take.
    static constexpr float lowestTarget = -30.0f;
    static constexpr float highestTarget = -6.0f;
    static bool isValidTarget (double lufs) { return lufs >= lowestTarget && lufs <= highestTarget; }

    // The region is in the output when this returns; the caller applies finalGain to it.
    static Outcome run (double targetLufs, double ceilingDb, const Region& region);

    // "-9 LUFS not reachable under -1.0 dBTP: reached -9.8 LUFS".
    static std::string shortfallText (double targetLufs, double ceilingDb, bool truePeak, double reachedLufs);
};
