#include "processor/MasteringRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A region whose loudness grows with the drive (in a straight line, or slowly at first) and
// whose peak stays put, as a limiter makes it; it remembers which drive the output holds.
class FakePasses : public MasteringRun::Passes
{
public:
    explicit FakePasses (double peakAtUnity, bool slowFirst = false) : peak (peakAtUnity), convex (slowFirst) {}

    LoudnessTargetSearch::Measurement render (const ChainSettings& settings, bool measureLoudness, MasteringRun::Front front) override
    {
        fronts.push_back (front);
        return made (settings, measureLoudness);
    }
    LoudnessTargetSearch::Measurement made (const ChainSettings& settings, bool measureLoudness)
    {
        ++renders;
        measured.push_back (measureLoudness);
        held = heldGain;
        heldGain = settings.loudnessGain;
        const double driveDb = 20.0 * std::log10 (settings.loudnessGain);
        const double rise = convex ? 12.0 * std::pow (driveDb / LoudnessTargetSearch::maximumDriveDb, 2.0) : 0.6 * driveDb;
        return { measureLoudness ? -20.0 + rise : -300.0, peak };
    }
    // The stand-in reads a little quiet, more so with more drive; it never touches the output.
    LoudnessTargetSearch::Measurement renderStandIn (const ChainSettings& settings, MasteringRun::Front front) override
    {
        ++standIns;
        standInFronts.push_back (front);
        const auto m = made (settings, true);
        --renders;
        measured.pop_back();
        heldGain = held;
        return { m.integratedLufs - 0.3 - 0.02 * 20.0 * std::log10 (settings.loudnessGain), m.peak };
    }
    bool stopped() const override { return false; }

    double peak;
    bool convex;
    int renders = 0, standIns = 0;
    float heldGain = 0.0f, held = 0.0f;
    std::vector<bool> measured;
    std::vector<MasteringRun::Front> fronts, standInFronts;
};

// A target's renders differ only in the drive: the first of each kind keeps its work before
// the drive, the others reuse it; a plain run keeps nothing.
std::vector<MasteringRun::Front> keptThenReused (size_t n)
{
    std::vector<MasteringRun::Front> f (n, MasteringRun::Front::reuse);
    if (n > 0)
        f.front() = MasteringRun::Front::keep;
    return f;
}

ChainSettings settingsWithCeiling (float ceilingDb)
{
    ChainSettings s {};
    s.ceilingDb = ceilingDb;
    s.loudnessGain = 1.0f;
    return s;
}
}

TEST (MasteringRun, WithoutTargetOneRenderPutsThePeakOnTheCeiling)
{
    const struct
    {
        double peak;
        float expectedGain;
    } cases[] = { { 0.5, 2.0f * std::pow (10.0f, -1.0f / 20.0f) }, { 0.0, 1.0f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.peak);
        FakePasses passes (k.peak);
        const auto outcome = MasteringRun::run (settingsWithCeiling (-1.0f), std::nullopt, passes);
        EXPECT_EQ (passes.renders, 1);
        EXPECT_EQ (passes.standIns, 0);
        EXPECT_EQ (passes.measured, std::vector<bool> { false });
        EXPECT_EQ (passes.fronts, std::vector<MasteringRun::Front> { MasteringRun::Front::make });
        EXPECT_EQ (outcome.renders, 1);
        EXPECT_NEAR (outcome.finalGain, k.expectedGain, 1.0e-6f);
    }
}

// Whatever the search tries, the output holds the render of the drive it chose when it returns.
TEST (MasteringRun, TargetLeavesTheChosenDrivesRenderInTheOutput)
{
    for (bool convex : { false, true })
    for (float target : { -16.0f, -12.0f, -8.0f })
    {
        SCOPED_TRACE (std::to_string (target) + (convex ? " slow first" : " straight"));
        FakePasses passes (0.9, convex);
        const auto outcome = MasteringRun::run (settingsWithCeiling (-1.0f), target, passes);
        EXPECT_GE (passes.renders, 1);
        EXPECT_LE (passes.renders, LoudnessTargetSearch::maximumRenders);
        for (bool m : passes.measured)
            EXPECT_TRUE (m);
        EXPECT_EQ (outcome.renders, passes.renders);
        EXPECT_EQ (outcome.standInRenders, passes.standIns);
        EXPECT_EQ (passes.fronts, keptThenReused (passes.fronts.size()));
        EXPECT_EQ (passes.standInFronts, keptThenReused (passes.standInFronts.size()));
        EXPECT_NEAR (passes.heldGain, std::pow (10.0f, outcome.driveDb / 20.0f), 1.0e-5f);
    }
}

TEST (MasteringRegion, FormsTheOutputAndTheSelection)
{
    MasteringSettings s;
    s.rate = 48000.0;
    auto r = MasteringRegion::of (44100, 44100.0, s);
    EXPECT_EQ (r.n, 48000); // not 48001
    EXPECT_EQ (r.start, 0);
    EXPECT_EQ (r.end, 48000);

    s.rate = 0.0;
    s.useSelection = true;
    s.selectionStart = 0.75; // reversed and past the end: ordered and kept inside
    s.selectionEnd = -0.5;
    r = MasteringRegion::of (1000, 44100.0, s);
    EXPECT_EQ (r.rate, 44100.0);
    EXPECT_EQ (r.from, 0.0);
    EXPECT_EQ (r.to, 0.75);
    EXPECT_EQ (r.start, 0);
    EXPECT_EQ (r.end, 750);
    EXPECT_EQ (r.length, 750);
}
