/*
 * Works out which samples of source and output a run covers, then decides how often the chain is
 * rendered and with what final gain. Without a target that is one render and a gain to the
 * ceiling; with one, LoudnessTargetSearch picks the drives and calls back into the caller's Passes
 * through two lambdas. The final gain is only returned, never applied here.
 */
#include "processor/MasteringRun.h"

#include <juce_core/juce_core.h>

#include <cmath>

MasteringRegion MasteringRegion::of (int sourceLength, double sourceRate, const MasteringSettings& settings)
{
    MasteringRegion r;
    r.rate = settings.rate > 0.0 ? settings.rate : sourceRate;
    // Formed as rate * length / sourceRate: the quotient of the rates first would round
    // 48000 / 44100 * 44100 up to 48001.
    r.n = (int) std::ceil ((double) ((long double) r.rate * sourceLength / sourceRate));
    if (settings.useSelection)
    {
        r.from = juce::jlimit (0.0, 1.0, settings.selectionStart);
        r.to = juce::jlimit (0.0, 1.0, settings.selectionEnd);
        // A selection dragged backwards, 0.75 to 0.25, becomes 0.25 to 0.75, so the length below
        // cannot come out negative.
        if (r.to < r.from)
            std::swap (r.from, r.to);
    }
    // The same fraction is taken of two lengths: with 44100 source samples rendered at 48000, n is
    // 48000 and a selection from 0.25 starts at 12000 in the output but at 11025 in the source.
    r.start = settings.useSelection ? (int) (r.n * r.from) : 0;
    r.end = settings.useSelection ? (int) (r.n * r.to) : r.n;
    r.sourceStart = settings.useSelection ? (int) (r.from * sourceLength) : 0;
    r.length = std::max (0, r.end - r.start);
    return r;
}

float MasteringRun::gainToCeiling (float peak, float ceilingDb) noexcept
{
    // A ceiling of -1 dB is 0.891 linear, so a peak of 0.5 gets a gain of 1.78.
    return peak > 0.0f ? (float) std::pow (10.0f, ceilingDb * 0.05f) / peak : 1.0f;
}

MasteringRun::Outcome MasteringRun::run (const ChainSettings& settings, std::optional<float> targetLufs, Passes& passes)
{
    Outcome outcome;
    if (! targetLufs)
    {
        // No later render could use the front's work, so nothing is kept, and loudness is not
        // measured.
        const auto measured = passes.render (settings, false, Front::make);
        outcome.finalGain = gainToCeiling ((float) measured.peak, settings.ceilingDb);
        outcome.renders = 1;
        return outcome;
    }

    // The drive replaces the loudness knob.
    const auto at = [&settings] (float driveDb)
    {
        auto s = settings;
        s.loudnessGain = (float) std::pow (10.0, driveDb / 20.0);
        return s;
    };
    // Only the drive changes from render to render: the first keeps the rest for the others.
    LoudnessTargetSearch::Region region;
    int renders = 0, standIns = 0;
    region.render = [&] (float driveDb)
    {
        // A stopped run answers as silence without another pass, and the search then ends by
        // itself. Outcome carries no sign of this; the caller has to ask stopped().
        if (passes.stopped())
            return LoudnessTargetSearch::Measurement {};
        return passes.render (at (driveDb), true, renders++ == 0 ? Front::keep : Front::reuse);
    };
    region.standIn = [&] (float driveDb)
    {
        if (passes.stopped())
            return LoudnessTargetSearch::Measurement {};
        return passes.renderStandIn (at (driveDb), standIns++ == 0 ? Front::keep : Front::reuse);
    };
    const auto found = LoudnessTargetSearch::run (*targetLufs, settings.ceilingDb, region);
    outcome.finalGain = found.finalGain;
    outcome.driveDb = found.driveDb;
    outcome.renders = found.renders;
    outcome.standInRenders = found.standInRenders;
    return outcome;
}
