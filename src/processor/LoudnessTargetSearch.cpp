#include "processor/LoudnessTargetSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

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

Search::Outcome finish (const Probe& p, double targetLufs, double ceilingDb, int renders, int standInRenders)
{
    Search::Outcome o;
    o.standInRenders = standInRenders;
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

// The chain's loudness at the ceiling against the drive, on dense, sparse and mixed material:
// flat for the first decibel or so (the normalised track hardly reaches the loudness limiter),
// then rising with a power of the drive, by less and less as the limiter works harder. The
// first guess of the search.
constexpr double deadZoneDb = 1.0;
constexpr double typicalScale = 0.7;
constexpr double exponentWithin = 0.85;
// A drop at the ceiling larger than this says the drive only makes the material quieter.
constexpr double fallingLu = 0.5;
// Less rise than this between two renders under the window says the drive is still in the
// flat start of the curve.
constexpr double flatLuPerDb = 0.1;
// How close to the middle of the window the stand-in's answer must come.
constexpr double closeEnoughLu = 0.04;

double modelDrive (double wanted)
{
    return deadZoneDb + std::pow (std::max (0.0, wanted) / typicalScale, 1.0 / exponentWithin);
}
}

LoudnessTargetSearch::Outcome LoudnessTargetSearch::run (double targetLufs, double ceilingDb, const Region& region)
{
    const double low = lowestKept (targetLufs), high = highestKept (targetLufs), goal = 0.5 * (low + high);
    const auto loudness = [ceilingDb] (const Probe& p) { return p.audible() ? p.atCeiling (ceilingDb) : -300.0; };
    const auto lands = [&] (const Probe& p) { return loudness (p) >= low && loudness (p) <= high; };
    const auto drive = [] (double d) { return (float) std::clamp (d, 0.1, (double) maximumDriveDb); };
    int renders = 0, standInRenders = 0;
    const auto whole = [&] (float d) { ++renders; return Probe { d, region.render (d) }; };
    const auto done = [&] (const Probe& p) { return finish (p, targetLufs, ceilingDb, renders, standInRenders); };

    // No drive first: a target under the track's own loudness needs none, only a lower gain.
    const Probe none = whole (0.0f);
    if (! none.audible() || loudness (none) >= low)
        return done (none);

    std::vector<Probe> tried;
    const auto standIn = [&] (float d)
    {
        ++standInRenders;
        tried.push_back ({ d, region.standIn (d) });
        return tried.back();
    };
    const Probe standInNone = standIn (0.0f);
    if (! standInNone.audible())
        // The stretches missed the music: one render where the typical curve puts the target.
        return done (whole (drive (modelDrive (goal - loudness (none)))));

    // The whole's loudness at the ceiling read off a stand-in render. The stand-in's integrated
    // loudness follows the whole's closely; its peak does not: the whole's loudest crest is
    // seldom in the stretches, so the whole peaks at least where it peaked undriven (drive only
    // raises the limiters' input) and at least where the stand-in peaks. What the whole renders
    // show beyond that is carried as offsets, which may drift with the drive.
    struct Offsets
    {
        double loudness = 0.0, peakDb = 0.0;
    };
    const auto dB = [] (double x) { return 20.0 * std::log10 (x); };
    const double undrivenPeakDb = dB (none.m.peak);
    const auto estimate = [&] (const Probe& s, const Offsets& o)
    {
        return s.m.integratedLufs + o.loudness + ceilingDb - (std::max (undrivenPeakDb, dB (s.m.peak)) + o.peakDb);
    };
    const auto offsetsAt = [&] (const Probe& w, const Probe& s)
    {
        return Offsets { w.m.integratedLufs - s.m.integratedLufs, dB (w.m.peak) - std::max (undrivenPeakDb, dB (s.m.peak)) };
    };

    // The stand-in's drive whose estimate falls in the middle of the window; -1 when the drive
    // only makes the material quieter or when nothing better is left to try.
    const auto solve = [&] (const std::function<double (const Probe&)>& at) -> double
    {
        const double base = at (standInNone);
        for (;;)
        {
            const Probe* under = nullptr;
            const Probe* over = nullptr;
            bool rose = false;
            for (const auto& p : tried)
            {
                rose = rose || at (p) > base + fallingLu;
                if (std::abs (at (p) - goal) <= closeEnoughLu)
                    return p.drive;
                if (at (p) >= goal && (over == nullptr || p.drive < over->drive))
                    over = &p;
            }
            for (const auto& p : tried)
                if (at (p) < goal && (over == nullptr || p.drive < over->drive) && (under == nullptr || p.drive > under->drive))
                    under = &p;
            if (! rose && tried.back().drive > 0.0f && at (tried.back()) < base - fallingLu)
                return -1.0;
            if (under == nullptr)
                return -1.0;

            if (standInRenders >= maximumStandInRenders)
            {
                const Probe* best = &tried.front();
                for (const auto& p : tried)
                    if (std::abs (at (p) - goal) < std::abs (at (*best) - goal))
                        best = &p;
                return best->drive;
            }

            double next;
            if (over != nullptr)
            {
                // Between a render under and one over: where the straight line between them
                // crosses, kept off the ends so that the bracket always shrinks.
                const double span = over->drive - under->drive;
                if (span < 0.02)
                    return over->drive;
                const double t = (goal - at (*under)) / (at (*over) - at (*under));
                next = under->drive + span * std::clamp (t, 0.15, 0.85);
            }
            else if (under->drive >= maximumDriveDb)
                return maximumDriveDb;
            else
            {
                // Still short: on from the slope of the last two renders under, stepping long
                // (the curve flattens), or from the typical curve while nothing has risen yet.
                const Probe* before = nullptr;
                for (const auto& p : tried)
                    if (p.drive < under->drive && at (p) < goal && (before == nullptr || p.drive > before->drive))
                        before = &p;
                const double rise = before != nullptr ? at (*under) - at (*before) : 0.0;
                if (before != nullptr && rise > 0.05)
                    next = under->drive + 1.5 * (goal - at (*under)) * (under->drive - before->drive) / rise;
                else if (under->drive == 0.0f)
                    next = modelDrive (goal - at (*under));
                else
                    next = 2.0 * under->drive + 1.0;
                next = std::max (next, (double) under->drive + 0.1);
            }
            standIn (drive (next));
        }
    };
    const auto standInAt = [&] (double d)
    {
        for (const auto& p : tried)
            if (p.drive == (float) d)
                return p;
        return standInNone;
    };

    // The second render at the stand-in's answer, the offsets taken from the undriven renders.
    const Offsets undriven = offsetsAt (none, standInNone);
    const double first = solve ([&] (const Probe& p) { return estimate (p, undriven); });
    if (first <= 0.0)
        // Drive makes this material quieter: the undriven render, still in the output, is the loudest.
        return done (none);
    const Probe second = whole ((float) first);
    if (lands (second) || ! second.audible())
        return done (second);
    // The estimate missed: the whole's loudest crest rose with the drive otherwise than the
    // stretches' crests. Once more, with the whole's own peak and loudness offset in a straight
    // line between the two renders. Past the second the crest, limited harder, rises at an
    // eighth of the rate it rose so far (as measured on noise mixes: a quarter of it or more
    // overshoots, holding it undershoots), unless the stretches peak higher. The second render
    // stays when that finds nothing new.
    const double drivenLoudness = second.m.integratedLufs - standInAt (first).m.integratedLufs;
    const double peakRise = std::max (0.0, (dB (second.m.peak) - undrivenPeakDb) / first);
    const double again = solve ([&] (const Probe& p)
                                {
                                    const double t = std::min (p.drive / first, 1.0);
                                    const double offset = undriven.loudness + t * (drivenLoudness - undriven.loudness);
                                    const double peakDb = p.drive <= first ? undrivenPeakDb + t * (dB (second.m.peak) - undrivenPeakDb)
                                                                           : dB (second.m.peak) + 0.125 * peakRise * (p.drive - first);
                                    return p.m.integratedLufs + offset + ceilingDb - std::max (peakDb, dB (p.m.peak));
                                });
    if (again <= 0.0 || (float) again == second.drive)
        return done (second);
    const Probe third = whole ((float) again);
    if (lands (third) || ! third.audible())
        return done (third);
    // Rarely the stand-in still misleads: the last render from the straight line through the two
    // whole renders nearest the target, which read the whole's own curve.
    const double slope = (loudness (third) - loudness (second)) / (third.drive - second.drive);
    const bool bothShort = loudness (second) < low && loudness (third) < low;
    float last;
    if (bothShort && slope < flatLuPerDb)
        // Both still in the flat start, where the line says nothing: half the typical flat
        // stretch further.
        last = drive (std::max (second.drive, third.drive) + 0.5 * deadZoneDb);
    else
    {
        if (slope <= 0.0)
            return done (third);
        const Probe& nearer = std::abs (loudness (third) - goal) < std::abs (loudness (second) - goal) ? third : second;
        // Carried on past both, the line meets a curve that may steepen once the whole's crest
        // stops rising: aim into the lower half of the window, where an overshoot still lands.
        const bool bracketed = (loudness (second) < goal) != (loudness (third) < goal);
        const double aim = bracketed || loudness (third) > goal ? goal : 0.5 * (low + goal);
        last = drive (nearer.drive + (aim - loudness (nearer)) / slope);
    }
    if (last == third.drive)
        return done (third);
    return done (whole (last));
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
