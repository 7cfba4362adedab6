#include "processor/LoudnessTargetSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
// A region whose loudness at the ceiling follows a given curve of the drive, and a stand-in
// whose loudness reads off the region's by an offset and whose peak falls short of it, both
// drifting with the drive, as a few stretches of a track do; it records which render is in the
// output, as the run's buffers would hold it.
struct ModelRegion
{
    std::function<double (double)> loudnessAtCeiling;
    // The drive at which the limiter starts to work: the peak rises with the drive until then.
    double deadZoneDb = 0.0;
    std::function<double (double)> standInOffset = [] (double) { return 0.0; };
    // Of the drive and the dead zone.
    std::function<double (double, double)> standInPeakShortfallDb = [] (double, double) { return 0.0; };
    double ceilingDb = -1.0;
    float inOutput = -1.0f;
    int renders = 0, standIns = 0;

    // The peak differs from render to render, so a gain taken from the wrong one shows.
    double peakAt (double drive) const { return 0.85 * std::pow (10.0, (std::min (drive, deadZoneDb) - 0.01 * drive) / 20.0); }
    LoudnessTargetSearch::Measurement measured (double drive, double offset, double shortfallDb) const
    {
        const double lufs = loudnessAtCeiling (drive) + offset - ceilingDb + 20.0 * std::log10 (peakAt (drive));
        return { lufs, peakAt (drive) * std::pow (10.0, -shortfallDb / 20.0) };
    }

    LoudnessTargetSearch::Region callbacks()
    {
        return { [this] (float drive)
                 {
                     ++renders;
                     inOutput = drive;
                     return measured (drive, 0.0, 0.0);
                 },
                 [this] (float drive)
                 {
                     EXPECT_GT (renders, 0) << "the stand-in is collected by the first render";
                     ++standIns;
                     return measured (drive, standInOffset (drive), standInPeakShortfallDb (drive, deadZoneDb));
                 } };
    }
};

struct CurveCase
{
    const char* label;
    std::function<double (double)> curve;
    double deadZoneDb;
    double target;
};

void PrintTo (const CurveCase& c, std::ostream* os) { *os << c.label << " to " << c.target; }

struct OffsetCase
{
    const char* label;
    std::function<double (double)> offset;
    std::function<double (double, double)> peakShortfallDb;
};

void PrintTo (const OffsetCase& c, std::ostream* os) { *os << c.label; }

class LoudnessTargetSearchCurves : public ::testing::TestWithParam<std::tuple<CurveCase, OffsetCase>> {};

// Shapes measured on the chain: flat while the normalised track hardly reaches the loudness
// limiter, then rising, less and less as the limiter works harder.
double dense (double d) { return d < 1.2 ? -11.3 : -11.3 + 7.0 * (1.0 - std::exp (-(d - 1.2) / 7.0)); }
double denseTruePeak (double d) { return d < 1.4 ? -11.3 : -11.3 + 4.8 * (1.0 - std::exp (-(d - 1.4) / 5.0)); }
double sparse (double d) { return d < 1.3 ? -13.4 : -13.4 + 0.85 * std::pow (d - 1.3, 0.72); }
double asLoudAsDriven (double d) { return -20.0 + d; }
// A bright mix whose crests the limiter holds already undriven: no dead zone.
double limitedAlready (double d) { return -11.8 + 6.0 * (1.0 - std::exp (-d / 6.0)); }
// Dense material that the limiter's drive makes quieter at the ceiling.
double falling (double d) { return -12.0 - 0.1 * d; }

// The least drive at which the curve reaches loudness, to a hundredth of a decibel; none when
// it never does.
std::optional<double> leastDriveFor (const std::function<double (double)>& curve, double loudness)
{
    for (double d = 0.0; d <= LoudnessTargetSearch::maximumDriveDb; d += 0.01)
        if (curve (d) >= loudness)
            return d;
    return std::nullopt;
}
}

// The search takes the least drive that reaches the target: no drive (the master turned down)
// when the track is loud enough without, otherwise a drive whose master has its peak on the
// ceiling within 0.1 dB and half a LU at most over the least that reaches. Out of reach, the
// ceiling holds. At most four whole renders and eight of the stand-in, however the stand-in
// reads off the whole, and the output holds the render the gain is for.
TEST_P (LoudnessTargetSearchCurves, TakesTheLeastDriveWithThePeakOnTheCeiling)
{
    const auto& [c, offset] = GetParam();
    ModelRegion region { c.curve, c.deadZoneDb, offset.offset, offset.peakShortfallDb };
    const auto outcome = LoudnessTargetSearch::run (c.target, region.ceilingDb, region.callbacks());

    EXPECT_LE (region.renders, LoudnessTargetSearch::maximumRenders);
    EXPECT_EQ (outcome.renders, region.renders);
    EXPECT_LE (region.standIns, LoudnessTargetSearch::maximumStandInRenders);
    EXPECT_EQ (outcome.standInRenders, region.standIns);
    EXPECT_EQ (region.inOutput, outcome.driveDb);
    const double peakDb = 20.0 * std::log10 (region.peakAt (outcome.driveDb) * outcome.finalGain);
    const double finalLufs = c.curve (outcome.driveDb) + peakDb - region.ceilingDb;
    EXPECT_NEAR (outcome.expectedLufs, finalLufs, 1.0e-4);
    EXPECT_LE (peakDb, region.ceilingDb + 1.0e-4);

    const double tolerance = LoudnessTargetSearch::toleranceLu;
    const auto least = leastDriveFor (c.curve, c.target - tolerance);
    if (! least)
    {
        // As close as it gets, with the peak on the ceiling.
        EXPECT_FALSE (outcome.reached);
        EXPECT_NEAR (peakDb, region.ceilingDb, 1.0e-4);
        return;
    }
    EXPECT_TRUE (outcome.reached);
    EXPECT_NEAR (finalLufs, c.target, tolerance);
    if (*least == 0.0)
    {
        EXPECT_EQ (outcome.driveDb, 0.0f);
        return;
    }
    EXPECT_GE (peakDb, region.ceilingDb - LoudnessTargetSearch::peakSlackDb - 1.0e-4);
    const auto halfLuMore = leastDriveFor (c.curve, c.target - tolerance + 0.5);
    ASSERT_TRUE (halfLuMore.has_value());
    EXPECT_LE (outcome.driveDb, *halfLuMore + 0.01) << "least drive " << *least;
}

INSTANTIATE_TEST_SUITE_P (Table, LoudnessTargetSearchCurves, ::testing::Combine (::testing::Values (
    CurveCase { "dense", dense, 1.2, -16.0 }, CurveCase { "dense", dense, 1.2, -11.2 },
    CurveCase { "dense", dense, 1.2, -10.0 }, CurveCase { "dense", dense, 1.2, -9.0 },
    CurveCase { "dense", dense, 1.2, -8.0 }, CurveCase { "dense", dense, 1.2, -6.0 },
    CurveCase { "dense", dense, 1.2, -3.0 },
    CurveCase { "dense, true peak", denseTruePeak, 1.4, -14.0 }, CurveCase { "dense, true peak", denseTruePeak, 1.4, -10.0 },
    CurveCase { "dense, true peak", denseTruePeak, 1.4, -8.0 }, CurveCase { "dense, true peak", denseTruePeak, 1.4, -6.0 },
    CurveCase { "sparse", sparse, 1.3, -23.0 }, CurveCase { "sparse", sparse, 1.3, -13.0 },
    CurveCase { "sparse", sparse, 1.3, -12.0 }, CurveCase { "sparse", sparse, 1.3, -11.0 },
    CurveCase { "sparse", sparse, 1.3, -9.0 }, CurveCase { "sparse", sparse, 1.3, -8.0 },
    CurveCase { "limited already", limitedAlready, 0.0, -11.0 }, CurveCase { "limited already", limitedAlready, 0.0, -9.0 },
    CurveCase { "limited already", limitedAlready, 0.0, -7.0 },
    CurveCase { "as loud as driven", asLoudAsDriven, 0.0, -16.0 }, CurveCase { "as loud as driven", asLoudAsDriven, 0.0, -9.0 },
    CurveCase { "quieter for the drive", falling, 0.0, -14.0 }, CurveCase { "quieter for the drive", falling, 0.0, -9.0 }),
    ::testing::Values (OffsetCase { "faithful stand-in", [] (double) { return 0.0; }, [] (double, double) { return 0.0; } },
                       // The stretches miss the whole's loudest crest by 3 dB, which the limiter
                       // already holds undriven; theirs are held 3 dB of drive later.
                       OffsetCase { "stand-in misses the crest", [] (double) { return 0.05; },
                                    [] (double d, double deadZone) { return deadZone > 0.0 ? 0.0 : std::clamp (3.0 - d, 0.0, 3.0); } },
                       OffsetCase { "stand-in quieter when driven", [] (double d) { return 0.8 - 0.1 * std::min (d, 6.0); },
                                    [] (double, double) { return 0.0; } },
                       // Peaks of limited noise: the stand-in's fall short of the whole's at random.
                       OffsetCase { "stand-in peaks off at random", [] (double) { return -0.02; },
                                    [] (double d, double) { return 0.3 * std::abs (std::sin (1.7 * d)); } })));



namespace
{
// Straight lines between measured points (drive, value), held past the last.
double between (const std::vector<std::pair<double, double>>& points, double d)
{
    if (d <= points.front().first)
        return points.front().second;
    for (size_t i = 1; i < points.size(); ++i)
        if (d <= points[i].first)
        {
            const auto& [d0, v0] = points[i - 1];
            const auto& [d1, v1] = points[i];
            return v0 + (v1 - v0) * (d - d0) / (d1 - d0);
        }
    return points.back().second;
}
}

// Figures measured on a noise mix with a bass tone and a slow tremolo (ceiling -1 dBTP): the
// stretches' loudness follows the whole's, but the whole's loudest crest rises with the first
// decibel of drive and then hardly at all, while the stretches' crests keep rising. Targets
// that the second render misses land with the third.
TEST (LoudnessTargetSearch, AWholeCrestThatStopsRisingTakesThreeRenders)
{
    const std::vector<std::pair<double, double>> standInLufs { { 0.0, -11.600 }, { 1.068, -10.534 }, { 1.878, -9.723 },
                                                               { 2.640, -8.968 }, { 24.0, 0.0 } };
    const std::vector<std::pair<double, double>> standInPeakDb { { 0.0, -1.867 }, { 1.068, -0.799 }, { 1.878, 0.013 },
                                                                 { 2.640, 0.515 }, { 24.0, 2.0 } };
    const std::vector<std::pair<double, double>> wholePeakDb { { 0.0, -0.619 }, { 0.563, -0.055 }, { 1.068, 0.210 },
                                                               { 1.360, 0.242 }, { 1.779, 0.295 }, { 2.175, 0.396 },
                                                               { 2.640, 0.597 }, { 24.0, 2.5 } };
    const double ceilingDb = -1.0;
    const auto lufsAtCeiling = [&] (double d) { return between (standInLufs, d) - 0.035 + ceilingDb - between (wholePeakDb, d); };
    for (const double target : { -11.5, -11.0, -10.5, -10.0 })
    {
        SCOPED_TRACE (target);
        int renders = 0;
        float inOutput = -1.0f;
        const LoudnessTargetSearch::Region region {
            [&] (float d)
            {
                ++renders;
                inOutput = d;
                return LoudnessTargetSearch::Measurement { between (standInLufs, d) - 0.035, std::pow (10.0, between (wholePeakDb, d) / 20.0) };
            },
            [&] (float d) {
                return LoudnessTargetSearch::Measurement { between (standInLufs, d), std::pow (10.0, between (standInPeakDb, d) / 20.0) };
            }
        };
        const auto outcome = LoudnessTargetSearch::run (target, ceilingDb, region);
        EXPECT_LE (renders, 3);
        EXPECT_EQ (inOutput, outcome.driveDb);
        EXPECT_TRUE (outcome.reached);
        EXPECT_NEAR (outcome.expectedLufs, target, LoudnessTargetSearch::toleranceLu);
        const double peakDb = between (wholePeakDb, outcome.driveDb) + 20.0 * std::log10 (outcome.finalGain);
        EXPECT_NEAR (peakDb, ceilingDb - 0.5 * LoudnessTargetSearch::peakSlackDb, 0.5 * LoudnessTargetSearch::peakSlackDb + 1.0e-4);
        EXPECT_NEAR (outcome.expectedLufs, lufsAtCeiling (outcome.driveDb) + peakDb - ceilingDb, 1.0e-6);
    }
}

// Drive that makes the material quieter at the ceiling is given up on the stand-in: the
// undriven render stays in the output and the gain is its own.
TEST (LoudnessTargetSearch, FallsBackOnNoDriveWhenDriveOnlyQuietens)
{
    ModelRegion region { falling, 0.0 };
    const auto outcome = LoudnessTargetSearch::run (-9.0, region.ceilingDb, region.callbacks());
    EXPECT_EQ (outcome.driveDb, 0.0f);
    EXPECT_EQ (region.inOutput, 0.0f);
    EXPECT_EQ (region.renders, 1);
    EXPECT_NEAR (outcome.expectedLufs, falling (0.0), 1.0e-6);
    EXPECT_FALSE (outcome.reached);
}

// A silent region has no loudness to set: one render, its level kept, the target not reached.
TEST (LoudnessTargetSearch, SilenceIsRenderedOnceAndLeftAlone)
{
    int renders = 0;
    const LoudnessTargetSearch::Region silent { [&renders] (float) { ++renders; return LoudnessTargetSearch::Measurement {}; },
                                                [&renders] (float) { ++renders; return LoudnessTargetSearch::Measurement {}; } };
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
