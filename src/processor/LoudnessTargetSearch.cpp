#include "processor/LoudnessTargetSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
struct Probe
{
    float drive = 0.0f;
    LoudnessTargetSearch::Measurement m;

    bool audible() const { return m.integratedLufs > -70.0 && m.peak > 0.0; }
    // Loudness once the detected peak sits on the ceiling.
    double atCeiling (double ceilingDb) const { return m.integratedLufs + ceilingDb - 20.0 * std::log10 (m.peak); }
};

LoudnessTargetSearch::Outcome finish (const Probe& p, double targetLufs, double ceilingDb, int renders)
{
    LoudnessTargetSearch::Outcome o;
    o.driveDb = p.drive;
    o.renders = renders;
    if (! p.audible())
    {
        // Nothing to measure: the peak still meets the ceiling, as without a target.
        o.finalGain = p.m.peak > 0.0 ? (float) (std::pow (10.0, ceilingDb / 20.0) / p.m.peak) : 1.0f;
        o.expectedLufs = p.m.integratedLufs;
        return o;
    }
    const double headroomDb = std::min (targetLufs - p.m.integratedLufs, ceilingDb - 20.0 * std::log10 (p.m.peak));
    o.finalGain = (float) std::pow (10.0, headroomDb / 20.0);
    o.expectedLufs = p.m.integratedLufs + headroomDb;
    o.reached = o.expectedLufs >= targetLufs - LoudnessTargetSearch::toleranceLu;
    return o;
}
}

LoudnessTargetSearch::Outcome LoudnessTargetSearch::run (double targetLufs, double ceilingDb, const Region& region)
{
    const auto probe = [&region] (float drive) { return Probe { drive, region.render (drive) }; };
    // A render this close below the target is kept: the final gain cannot raise it, but it
    // lands well inside the tolerance.
    const double enough = targetLufs - toleranceLu / 4.0;

    // No drive first: a target under the track's own loudness needs none, only a lower gain.
    const Probe none = probe (0.0f);
    if (! none.audible() || none.atCeiling (ceilingDb) >= enough)
        return finish (none, targetLufs, ceilingDb, 1);

    region.keep();
    const Probe most = probe (maximumDriveDb);
    const double lowest = none.atCeiling (ceilingDb);
    const double highest = most.atCeiling (ceilingDb);
    if (highest < targetLufs + toleranceLu || highest <= lowest)
    {
        if (highest >= lowest)
            return finish (most, targetLufs, ceilingDb, 2);
        // Dense material can come out quieter at the ceiling for all the drive: the render
        // without drive is the louder one, and it must be the one the gain is for.
        region.restore();
        return finish (none, targetLufs, ceilingDb, 2);
    }
    region.keep();

    // The chord between the two ends lies under a curve that flattens as the drive grows, so
    // its drive for the target reaches it; so does the drive that a loudness rising no faster
    // than the drive gives. The chain's curve flattens strongly, so the lower of the two, a
    // little raised for a curve that is not quite so regular, limits least.
    const double chord = maximumDriveDb * (targetLufs - lowest) / (highest - lowest);
    const double safe = maximumDriveDb - (highest - targetLufs);
    const double low = std::min (chord, safe), high = std::max (chord, safe);
    const double guess = std::clamp (low + 0.1 * (high - low), 0.0, (double) maximumDriveDb);
    const Probe middle = probe ((float) guess);
    if (middle.audible() && middle.atCeiling (ceilingDb) >= enough)
        return finish (middle, targetLufs, ceilingDb, 3);

    region.restore();
    return finish (most, targetLufs, ceilingDb, 3);
}

std::string LoudnessTargetSearch::shortfallText (double targetLufs, double ceilingDb, bool truePeak, double reachedLufs)
{
    char text[160];
    if (reachedLufs > -70.0)
        std::snprintf (text, sizeof text, "%g LUFS not reachable under %.1f %s: reached %.1f LUFS", targetLufs, ceilingDb,
                       truePeak ? "dBTP" : "dBFS", reachedLufs);
    else
        std::snprintf (text, sizeof text, "%g LUFS not reachable under %.1f %s: the region is silent", targetLufs,
                       ceilingDb, truePeak ? "dBTP" : "dBFS");
    return text;
}
