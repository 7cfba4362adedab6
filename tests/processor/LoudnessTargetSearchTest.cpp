#include "processor/LoudnessTargetSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// A region whose loudness at the ceiling follows a given curve of the drive; it records which
// render is in the output, as the run's buffers would hold it.
struct ModelRegion
{
    std::function<double (double)> loudnessAtCeiling;
    double peak = 0.8;
    double ceilingDb = -1.0;
    float inOutput = -1.0f, keptAside = -1.0f;
    int renders = 0;

    LoudnessTargetSearch::Region callbacks()
    {
        return { [this] (float drive)
                 {
                     ++renders;
                     inOutput = drive;
                     const double lufs = loudnessAtCeiling (drive) - ceilingDb + 20.0 * std::log10 (peak);
                     return LoudnessTargetSearch::Measurement { lufs, peak };
                 },
                 [this] { keptAside = inOutput; },
                 [this] { inOutput = keptAside; } };
    }
};

struct CurveCase
{
    const char* label;
    std::function<double (double)> curve;
    double target;
    // Flattening as the drive grows, as the chain's loudness does.
    bool flattening = true;
};

void PrintTo (const CurveCase& c, std::ostream* os) { *os << c.label << " to " << c.target; }

class LoudnessTargetSearchCurves : public ::testing::TestWithParam<CurveCase> {};

double concave (double d) { return -16.0 + 9.0 * (1.0 - std::exp (-d / 5.0)); }
double straight (double d) { return -20.0 + d; }
double flatThenRising (double d) { return d < 4.0 ? -14.0 : -14.0 + 0.8 * (d - 4.0); }
double weak (double d) { return -18.0 + 4.0 * (1.0 - std::exp (-d / 3.0)); }
// Dense material: the limiter's drive costs more at the ceiling than it gives.
double falling (double d) { return -12.0 - 0.1 * d; }
}

// Whatever the curve, the master lands on the target within the tolerance when the most drive
// reaches it, the peak never passes the ceiling, the output holds the render the outcome names,
// and no more than three renders are made.
TEST_P (LoudnessTargetSearchCurves, LandsOnTheTargetUnderTheCeiling)
{
    const auto& c = GetParam();
    ModelRegion region { c.curve };
    const auto outcome = LoudnessTargetSearch::run (c.target, region.ceilingDb, region.callbacks());

    EXPECT_LE (region.renders, LoudnessTargetSearch::maximumRenders);
    EXPECT_EQ (outcome.renders, region.renders);
    EXPECT_EQ (region.inOutput, outcome.driveDb);
    EXPECT_LE (20.0 * std::log10 (region.peak * outcome.finalGain), region.ceilingDb + 1.0e-4);

    const double best = c.curve (LoudnessTargetSearch::maximumDriveDb);
    if (best >= c.target - LoudnessTargetSearch::toleranceLu)
    {
        EXPECT_TRUE (outcome.reached);
        EXPECT_NEAR (outcome.expectedLufs, c.target, LoudnessTargetSearch::toleranceLu);
        // A flattening curve that reaches well above the target needs less than all the drive;
        // another may fall back on the most drive, which surely reaches it.
        if (c.flattening && best > c.target + 1.0)
        {
            EXPECT_LT (outcome.driveDb, LoudnessTargetSearch::maximumDriveDb);
        }
        // No drive when the track is loud enough without.
        if (c.curve (0.0) >= c.target)
        {
            EXPECT_EQ (outcome.driveDb, 0.0f);
        }
    }
    else
    {
        // As close as it gets: the louder of no drive and the most, with the peak on the ceiling.
        const bool without = c.curve (0.0) > best;
        EXPECT_FALSE (outcome.reached);
        EXPECT_EQ (outcome.driveDb, without ? 0.0f : LoudnessTargetSearch::maximumDriveDb);
        EXPECT_NEAR (outcome.expectedLufs, without ? c.curve (0.0) : best, 1.0e-6);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, LoudnessTargetSearchCurves, ::testing::Values (
    CurveCase { "flattening", concave, -23.0 }, CurveCase { "flattening", concave, -16.0 },
    CurveCase { "flattening", concave, -14.0 }, CurveCase { "flattening", concave, -9.0 },
    CurveCase { "as loud as driven", straight, -14.0 }, CurveCase { "as loud as driven", straight, -9.0 },
    CurveCase { "flat before the limiter bites", flatThenRising, -11.0, false },
    CurveCase { "flat before the limiter bites", flatThenRising, -8.0, false },
    CurveCase { "weak", weak, -9.0 }, CurveCase { "weak, just short", weak, -14.0 },
    CurveCase { "quieter for the drive", falling, -9.0, false }));

// A silent region has no loudness to set: one render, its level kept, the target not reached.
TEST (LoudnessTargetSearch, SilenceIsRenderedOnceAndLeftAlone)
{
    int renders = 0;
    const LoudnessTargetSearch::Region silent { [&renders] (float) { ++renders; return LoudnessTargetSearch::Measurement {}; },
                                                [] {}, [] {} };
    const auto outcome = LoudnessTargetSearch::run (-14.0, -1.0, silent);
    EXPECT_EQ (renders, 1);
    EXPECT_FALSE (outcome.reached);
    EXPECT_EQ (outcome.finalGain, 1.0f);
}

TEST (LoudnessTargetSearch, ShortfallSaysTargetCeilingAndReachedLoudness)
{
    EXPECT_EQ (LoudnessTargetSearch::shortfallText (-9.0, -1.0, true, -9.81), "-9 LUFS not reachable under -1.0 dBTP: reached -9.8 LUFS");
    EXPECT_EQ (LoudnessTargetSearch::shortfallText (-11.5, -0.3, false, -13.04), "-11.5 LUFS not reachable under -0.3 dBFS: reached -13.0 LUFS");
}
