#pragma once

#include "base/Controls.h"
#include "processor/ChainSettings.h"
#include "processor/LoudnessTargetSearch.h"

#include <optional>

// What one offline run is asked for. The run reads nothing else: the program takes these from
// its control table and selection, the command from its options.
struct MasteringSettings
{
    ControlValues controls {};
    std::optional<float> targetLufs;
    double rate = 0.0; // 0: the source's own
    bool useSelection = false;
    double selectionStart = 0.0, selectionEnd = 1.0; // fractions of the track
    DSP::MatchCurve match; // the match to a reference; inactive by default
};

// Where the master's region lies in the output, and where it begins in the source.
struct MasteringRegion
{
    double rate = 0.0;
    int n = 0;                     // output length
    int start = 0, end = 0;        // the region [start, end) of the output
    int sourceStart = 0;
    int length = 0;
    double from = 0.0, to = 1.0;   // the selection as used, ordered and inside the track

    static MasteringRegion of (int sourceLength, double sourceRate, const MasteringSettings& settings);
};

// The steps of an offline run that do not depend on where the samples live: one render at the
// knob's drive and a gain to the ceiling, or the search for a target's drive with the render to
// fall back on made again. The passes over the samples are the caller's (in memory for the
// program, streamed through a file for the command); both keep the same bits.
class MasteringRun
{
public:
    // What a pass may do with the chain's work before the loudness limiters, which a loudness
    // target's renders share (they differ only in the drive): nothing, keep it for the renders
    // after, or take what the first render kept instead of making it again. Passes that keep
    // nothing render in full each time; the bits are the same either way.
    enum class Front
    {
        make,
        keep,
        reuse
    };

    class Passes
    {
    public:
        virtual ~Passes() = default;
        // Renders the region through the chain at these settings, leaving the chain's output
        // where the final gain will find it; returns the detected peak and, when asked, the
        // region's integrated loudness (else -300).
        virtual LoudnessTargetSearch::Measurement render (const ChainSettings& settings, bool measureLoudness, Front front) = 0;
        // Measures the stand-in of a loudness target's search (see TargetStandIn) at these
        // settings, leaving the output alone; asked for only after a render measured loudness,
        // whose pass collected it.
        virtual LoudnessTargetSearch::Measurement renderStandIn (const ChainSettings& settings, Front front) = 0;
        // True once a pass failed or was cancelled: the run stops asking for more.
        virtual bool stopped() const = 0;
    };

    struct Outcome
    {
        float finalGain = 1.0f;
        float driveDb = 0.0f; // with a target: the drive chosen
        int renders = 0;
        int standInRenders = 0;
    };

    static Outcome run (const ChainSettings& settings, std::optional<float> targetLufs, Passes& passes);

    // The one gain that puts a detected peak on the ceiling; a silent region keeps its level.
    static float gainToCeiling (float peak, float ceilingDb) noexcept;
};
