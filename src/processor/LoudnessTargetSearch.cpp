#include "processor/LoudnessTargetSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
using Search = LoudnessTargetSearch;

struct Probe
{
    float drive = 0.0f;
    Search::Measurement m;

    bool audible() const { return m.integratedLufs > -70.0 && m.peak > 0.0; }
    // Loudness once the detected peak sits on the ceiling.
    double atCeiling (double ceilingDb) const { return m.integratedLufs + ceilingDb - 20.0 * std::log10 (m.peak); }
};

// A render whose loudness at the ceiling lies in this window is kept as it is: loud enough, and
// at most 0.1 dB to turn down while landing inside the tolerance. The margins keep float
// rounding of the final figures off the edges.
constexpr double edgeMargin = 0.02;
double lowestKept (double target) { return target - Search::toleranceLu + edgeMargin; }
double highestKept (double target) { return target + Search::toleranceLu + Search::peakSlackDb - edgeMargin; }

Search::Outcome finish (const Probe& p, double targetLufs, double ceilingDb, int renders)
{
    Search::Outcome o;
    o.driveDb = p.drive;
    o.renders = renders;
    const double ceilingGainDb = p.m.peak > 0.0 ? ceilingDb - 20.0 * std::log10 (p.m.peak) : 0.0;
    if (! p.audible())
    {
        // Nothing to measure: the peak still meets the ceiling, as without a target.
        o.finalGain = (float) std::pow (10.0, ceilingGainDb / 20.0);
        o.expectedLufs = p.m.integratedLufs;
        return o;
    }
    const double loudest = p.atCeiling (ceilingDb);
    // How far under the ceiling the peak goes. Without drive the master is simply turned down to
    // the target. With drive the peak stays within its slack of the ceiling while the loudness
    // stays in the tolerance; only a render the search could not place better is turned down
    // further, to the target.
    double downDb = std::max (0.0, loudest - targetLufs);
    if (p.drive > 0.0f && loudest > targetLufs + Search::peakSlackDb && loudest <= highestKept (targetLufs))
        downDb = Search::peakSlackDb;
    o.finalGain = (float) std::pow (10.0, (ceilingGainDb - downDb) / 20.0);
    o.expectedLufs = loudest - downDb;
    o.reached = o.expectedLufs >= targetLufs - Search::toleranceLu;
    return o;
}

// The chain's loudness at the ceiling, measured against the drive on dense, sparse and mixed
// material: flat for the first decibel or so (the normalised track hardly reaches the loudness
// limiter), then rising with a power of the drive past that, by less and less as the limiter
// works harder. These are that curve's typical dead zone, scale and exponents, and where each
// render aims, fitted so that the last render lands in the window as often as possible.
constexpr double deadZoneDb = 1.0;
constexpr double typicalScale = 0.7;
constexpr double exponentWithin = 0.85;
constexpr double exponentBeyond = 0.55;
constexpr double maximumDeadZoneDb = 2.5;
constexpr double aimFirst = 0.15;
constexpr double aimWithin = -0.1;
constexpr double aimBeyond = 0.05;
// A drop at the ceiling larger than this says the drive only makes the material quieter.
constexpr double fallingLu = 0.5;

// The drive at which a rise of scale * (drive - deadZone)^exponent reaches wanted.
double modelDrive (double wanted, double deadZone, double scale, double exponent)
{
    return deadZone + std::pow (std::max (0.0, wanted) / scale, 1.0 / exponent);
}

// The scale that puts that curve through a render that rose by rise at drive d.
double modelScale (double d, double rise, double deadZone, double exponent)
{
    return rise / std::pow (std::max (d - deadZone, 0.05), exponent);
}
}

LoudnessTargetSearch::Outcome LoudnessTargetSearch::run (double targetLufs, double ceilingDb, const Region& region)
{
    const auto probe = [&region] (float drive) { return Probe { drive, region.render (drive) }; };
    const double low = lowestKept (targetLufs), high = highestKept (targetLufs);
    const auto loudness = [ceilingDb] (const Probe& p) { return p.audible() ? p.atCeiling (ceilingDb) : -300.0; };
    const auto lands = [&] (const Probe& p) { return loudness (p) >= low && loudness (p) <= high; };
    const auto drive = [] (double d) { return (float) std::clamp (d, 0.1, (double) maximumDriveDb); };

    // No drive first: a target under the track's own loudness needs none, only a lower gain.
    const Probe none = probe (0.0f);
    if (! none.audible() || loudness (none) >= low)
        return finish (none, targetLufs, ceilingDb, 1);
    const double base = loudness (none);

    region.keep();
    const Probe second = probe (drive (modelDrive (targetLufs + aimFirst - base, deadZoneDb, typicalScale, exponentWithin)));
    if (lands (second))
        return finish (second, targetLufs, ceilingDb, 2);
    const double rise = loudness (second) - base;
    if (rise < -fallingLu)
    {
        // Drive makes this material quieter at the ceiling: the undriven render is the
        // loudest, and it must be the one the gain is for.
        region.restore();
        return finish (none, targetLufs, ceilingDb, 3);
    }
    if (loudness (second) < low && second.drive >= maximumDriveDb)
        return finish (second, targetLufs, ceilingDb, 2);

    // This track's dead zone: the peak rises with the drive as long as the limiter does not
    // work, and stops rising soon after it does.
    const double peakRise = 20.0 * std::log10 (second.m.peak / none.m.peak);
    const double deadZone = std::clamp (peakRise, 0.0, std::min ((double) second.drive, maximumDeadZoneDb));

    // The last render, from the curve through the second one. Between the two renders the
    // curve rises at least as fast as the straight line from the dead zone's end, so that line
    // never aims short; past the second render it flattens further.
    double third;
    if (rise < 0.05)
        // Still in a dead zone longer than the typical one (where the true peak can even dip a
        // little): the typical curve is taken to start here. Its gentle rise errs on the loud
        // side, which the last render must.
        third = second.drive + modelDrive (targetLufs + aimFirst - base, deadZoneDb, typicalScale, exponentWithin);
    else if (loudness (second) > high)
        third = std::min (modelDrive (targetLufs + aimWithin - base, deadZone, modelScale (second.drive, rise, deadZone, 1.0), 1.0),
                          second.drive - 0.05);
    else
        third = std::max (modelDrive (targetLufs + aimBeyond - base, deadZone,
                                      modelScale (second.drive, rise, deadZone, exponentBeyond), exponentBeyond),
                          second.drive + 0.05);
    return finish (probe (drive (third)), targetLufs, ceilingDb, 3);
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
