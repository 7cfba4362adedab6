#pragma once

#include <functional>
#include <string>

// Finds the least drive into the loudness limiter at which a master, its detected peak on the
// ceiling, reaches a loudness target, and the final gain for it.
//
// Whole renders are few: the first is undriven (a track already loud enough is only turned
// down, and the stand-in is taken from it); the search for the drive runs on a stand-in, a few
// stretches of the region that cost a fraction of a render each, whose offset from the whole
// is taken from each whole render; the second render is at the stand-in's answer, a third only
// when the offset moved with the drive, and a fourth, from the whole renders themselves, only
// when that missed too. A driven master lands with its peak within peakSlackDb of the ceiling.
class LoudnessTargetSearch
{
public:
    // What one render of the region measured, before any final gain.
    struct Measurement
    {
        double integratedLufs = -300.0; // -300: no loudness (silence)
        double peak = 0.0;              // linear, as the run detects it (sample or true peak)
    };

    // The region's callbacks. render renders the whole region into the output; standIn
    // measures the stand-in at a drive and leaves the output alone. The stand-in is asked for
    // only after the first render.
    struct Region
    {
        std::function<Measurement (float driveDb)> render;
        std::function<Measurement (float driveDb)> standIn;
    };

    struct Outcome
    {
        float driveDb = 0.0f;
        // Linear gain for the rendered region in the output.
        float finalGain = 1.0f;
        // Loudness the final gain gives, by the chosen render's measurement.
        double expectedLufs = -300.0;
        bool reached = false;
        int renders = 0;     // of the whole region
        int standInRenders = 0;
    };

    static constexpr float maximumDriveDb = 24.0f;
    // A fourth only when the third missed; four chain passes and the stand-in's cost less than
    // three plain renders, whose level pass and writing a target run makes once.
    static constexpr int maximumRenders = 4;
    static constexpr int maximumStandInRenders = 6;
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
