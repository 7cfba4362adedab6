#include "cli/AlbumRender.h"

#include "dsp/LoudnessMeter.h"
#include "processor/ChainSettings.h"
#include "processor/LoudnessTargetSearch.h"
#include "processor/MasteringRun.h"
#include "processor/TargetStandIn.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace
{
// One render of the album: every track through the chain at the same settings. The chain's
// dynamics take more off a loud track than a quiet one, so each render also gives the trims that
// put the tracks back at the steps their sources had (each at most 0 dB: the most reduced track
// keeps its level, the others come down to it). Its peak is the loudest trimmed track's, its
// loudness that of all the trimmed tracks' gating blocks together.
class AlbumPasses final : public MasteringRun::Passes
{
public:
    // sourceLufs: each track's loudness as the chain reads it (-300: none); track: set to the
    // track each pass is on; next: called as each render begins.
    AlbumPasses (std::vector<std::unique_ptr<StreamingRender::Steps>>& s, std::vector<double> sourceLufs, int& track,
                 std::function<void()> next, bool searching)
        : steps (s), source (std::move (sourceLufs)), onTrack (track), nextPass (std::move (next))
    {
        // The search's stand-in: stretches of every track, as many in all as one track's.
        if (searching)
            for (const auto& step : steps)
                standIns.emplace_back (step->regionLength(), step->rate(),
                                       std::max (1, TargetStandIn::mostStretches / (int) steps.size()));
    }

    LoudnessTargetSearch::Measurement render (const ChainSettings& settings, bool, MasteringRun::Front front) override
    {
        nextPass();
        std::vector<double> peaks, lufs;
        std::vector<DSP::LoudnessMeter::GatingBlocks> blocks;
        for (size_t i = 0; i < steps.size() && failed.isEmpty(); ++i)
        {
            onTrack = (int) i;
            DSP::LoudnessMeter loudness;
            loudness.prepare (steps[i]->rate(), 0);
            float peak = 0.0f;
            failed = steps[i]->chainPass (settings, peak, &loudness, 0.0f, 1.0f,
                                          rendered.empty() && ! standIns.empty() ? &standIns[i] : nullptr, front);
            if (failed.isNotEmpty())
                failedTrack = (int) i;
            peaks.push_back (peak);
            lufs.push_back (loudness.integrated);
            blocks.push_back (loudness.gatingBlocks());
        }
        if (failed.isNotEmpty())
            return {};

        // How far the chain moved each track from its source; the trims even that out.
        std::vector<double> moved (steps.size(), 0.0);
        std::optional<double> least;
        const auto measured = [&] (size_t i) { return source[i] > -70.0 && lufs[i] > -70.0; };
        for (size_t i = 0; i < steps.size(); ++i)
            if (measured (i))
            {
                moved[i] = lufs[i] - source[i];
                least = least ? std::min (*least, moved[i]) : moved[i];
            }
        std::vector<double> trims (steps.size(), 0.0);
        for (size_t i = 0; i < steps.size(); ++i)
            if (measured (i))
                trims[i] = std::clamp (*least - moved[i], -maximumTrimDb, 0.0);
        if (rendered.empty())
            firstMoved = moved;
        rendered.emplace_back (settings.loudnessGain, trims);
        trimsDb = trims;

        LoudnessTargetSearch::Measurement album;
        DSP::LoudnessMeter::GatingBlocks together;
        for (size_t i = 0; i < steps.size(); ++i)
        {
            album.peak = std::max (album.peak, peaks[i] * std::pow (10.0, trims[i] / 20.0));
            together.add (blocks[i], trims[i]);
        }
        album.integratedLufs = together.integrated();
        return album;
    }

    // The tracks' stand-ins with the trims of the last render, measured as one.
    LoudnessTargetSearch::Measurement renderStandIn (const ChainSettings& settings, MasteringRun::Front front) override
    {
        std::vector<DSP::LoudnessMeter> meters (standIns.size());
        std::vector<LoudnessTargetSearch::Measurement> m;
        for (size_t i = 0; i < standIns.size(); ++i)
        {
            meters[i].prepare (steps[i]->rate(), 0);
            m.push_back (standIns[i].render (settings, &meters[i], nullptr, front));
        }
        // The trims as the whole would have them: each track moved by the first render, and by
        // as much again as its stand-in moved from its first reading.
        if (standInFirst.empty())
            for (const auto& each : m)
                standInFirst.push_back (each.integratedLufs);
        std::vector<double> trims (standIns.size(), 0.0), moved (standIns.size(), 0.0);
        std::optional<double> least;
        for (size_t i = 0; i < standIns.size(); ++i)
            if (firstMoved.size() == standIns.size() && source[i] > -70.0 && m[i].integratedLufs > -70.0 && standInFirst[i] > -70.0)
            {
                moved[i] = firstMoved[i] + m[i].integratedLufs - standInFirst[i];
                least = least ? std::min (*least, moved[i]) : moved[i];
            }
        for (size_t i = 0; i < standIns.size() && least; ++i)
            if (source[i] > -70.0 && m[i].integratedLufs > -70.0 && standInFirst[i] > -70.0)
                trims[i] = std::clamp (*least - moved[i], -maximumTrimDb, 0.0);

        LoudnessTargetSearch::Measurement album;
        DSP::LoudnessMeter::GatingBlocks together;
        for (size_t i = 0; i < standIns.size(); ++i)
        {
            album.peak = std::max (album.peak, m[i].peak * std::pow (10.0, trims[i] / 20.0));
            together.add (meters[i].gatingBlocks(), trims[i]);
        }
        album.integratedLufs = together.integrated();
        return album;
    }

    bool stopped() const override { return failed.isNotEmpty(); }

    // A chain that takes more than this off one track than off another is not evened out further.
    static constexpr double maximumTrimDb = 6.0;

    juce::String failed;
    int failedTrack = -1;
    std::vector<double> trimsDb; // of the render in the float files

private:
    std::vector<std::unique_ptr<StreamingRender::Steps>>& steps;
    const std::vector<double> source;
    int& onTrack;
    std::function<void()> nextPass;
    std::vector<std::pair<float, std::vector<double>>> rendered;
    std::vector<TargetStandIn> standIns;
    std::vector<double> firstMoved, standInFirst;
};
}

AlbumRender::Result AlbumRender::render (std::vector<Track>& tracks, const std::function<void (const std::string&, float)>& progress)
{
    Result result;
    if (tracks.empty())
        return result;
    const int count = (int) tracks.size();
    const auto& mastering = tracks.front().request.mastering;
    bool audible = false;

    // The album's progress: the level pass, the chain passes and the writing, each over every track.
    const int mostPasses = mastering.targetLufs ? LoudnessTargetSearch::maximumRenders : 1;
    const int phases = mostPasses + 2;
    int phase = 0, current = 0;
    std::vector<std::unique_ptr<StreamingRender::Steps>> steps;
    for (int i = 0; i < count; ++i)
    {
        auto request = tracks[(size_t) i].request;
        request.mastering = mastering;
        // The trims need the sources' loudness.
        request.measure = true;
        request.progress = [&progress, &phase, &current, count, phases] (const std::string& stage, float fraction)
        {
            if (progress)
                progress (stage + ", track " + std::to_string (current + 1) + " of " + std::to_string (count),
                          ((float) phase + ((float) current + fraction) / (float) count) / (float) phases);
        };
        steps.push_back (std::make_unique<StreamingRender::Steps> (*tracks[(size_t) i].source, tracks[(size_t) i].output, request));
        audible = audible || steps.back()->regionLength() > 0;
    }
    auto fail = [&] (int track, const juce::String& why)
    {
        result.failedTrack = track;
        result.error = "Could not save " + tracks[(size_t) track].output.getFullPathName() + ": " + why;
        return result;
    };

    // The loudest track's level: no track's normaliser clips more of it than it would alone.
    float level = 0.0f;
    for (current = 0; current < count; ++current)
    {
        if (const auto why = steps[(size_t) current]->measureLevel(); why.isNotEmpty())
            return fail (current, why);
        level = std::max (level, steps[(size_t) current]->level());
    }
    for (auto& s : steps)
        s->setLevel (level);

    // The sources' loudness as the chain meets it: a mono track plays on both sides.
    std::vector<double> sourceLufs;
    for (auto& s : steps)
    {
        const auto& figures = s->result().source;
        sourceLufs.push_back (figures.integratedLufs > -300.0f && figures.channels == 1 ? figures.integratedLufs + 10.0 * std::log10 (2.0)
                                                                                      : (double) figures.integratedLufs);
    }

    auto settings = mapControls (mastering.controls, offlineTuning);
    settings.match = mastering.match;
    const auto target = audible ? mastering.targetLufs : std::nullopt;
    AlbumPasses passes (steps, sourceLufs, current, [&phase] { ++phase; }, target.has_value());
    const auto outcome = MasteringRun::run (settings, target, passes);
    if (passes.failed.isNotEmpty())
        return fail (passes.failedTrack, passes.failed);
    result.finalGainDb = 20.0f * std::log10 (outcome.finalGain);
    result.driveDb = outcome.driveDb;
    result.renders = outcome.renders;

    phase = phases - 1;
    std::vector<float> gains;
    std::vector<DSP::LoudnessMeter::GatingBlocks> blocks;
    auto writeTrack = [&] (int i, float gain) -> juce::String
    {
        auto& s = *steps[(size_t) i];
        DSP::LoudnessMeter loudness;
        loudness.prepare (s.rate(), 0);
        ExportResult exported { true, {} };
        if (tracks[(size_t) i].request.settings.isLossy())
        {
            exported = s.writeWhole (gain, &loudness);
            if (! exported.ok)
                return exported.error; // the writer's reason names the file
        }
        else if (const auto why = s.write (gain, &loudness); why.isNotEmpty())
            return "Could not save " + tracks[(size_t) i].output.getFullPathName() + ": " + why;
        result.exports[(size_t) i] = exported;
        result.tracks[(size_t) i] = s.result();
        blocks[(size_t) i] = loudness.gatingBlocks();
        return {};
    };
    result.exports.resize ((size_t) count);
    result.tracks.resize ((size_t) count);
    blocks.resize ((size_t) count);
    for (current = 0; current < count; ++current)
    {
        const double trim = passes.trimsDb.empty() ? 0.0 : passes.trimsDb[(size_t) current];
        gains.push_back (outcome.finalGain * (float) std::pow (10.0, trim / 20.0));
        result.trimsDb.push_back ((float) trim);
        if (const auto why = writeTrack (current, gains.back()); why.isNotEmpty())
        {
            result.tracks.resize ((size_t) current);
            result.failedTrack = current;
            result.error = why;
            return result;
        }
    }

    // A lossy track that its decoded peak took down takes the album down with it, so that the
    // steps stay: the others are encoded again at that gain (their peaks only go lower).
    float lowest = 1.0f;
    for (const auto& e : result.exports)
        lowest = std::min (lowest, e.codecGain);
    if (lowest < 1.0f)
        for (current = 0; current < count; ++current)
            if (result.exports[(size_t) current].codecGain > lowest * 1.001f)
                if (const auto why = writeTrack (current, gains[(size_t) current] * lowest); why.isNotEmpty())
                {
                    result.failedTrack = current;
                    result.error = why;
                    return result;
                }
    result.codecGainDb = 20.0f * std::log10 (lowest);

    DSP::LoudnessMeter::GatingBlocks written;
    for (size_t i = 0; i < blocks.size(); ++i)
        written.add (blocks[i], 20.0 * std::log10 (result.exports[i].codecGain));
    result.masterLufs = written.integrated();
    if (target)
        result.reached = LoudnessTargetSearch::landsOnTarget (result.masterLufs, *target);
    return result;
}
