#include "processor/MatchedMaster.h"

#include "processor/ChainSettings.h"
#include "processor/LoudnessTargetSearch.h"
#include "processor/OfflineChain.h"
#include "processor/SampleLoops.h"
#include "processor/TargetStandIn.h"

#include <algorithm>
#include <cmath>
#include <vector>

DSP::MatchCurve MatchedMaster::correction (const Track& track, const ControlValues& controls, std::optional<float> targetLufs,
                                           const DSP::LongTermSpectrum& reference, float amount)
{
    const auto own = DSP::MatchCurve::between (track.spectrum, reference, amount);
    const int n = track.samples.getNumSamples(), channels = track.samples.getNumChannels();
    if (own.amount <= 0.0f || n == 0 || channels == 0 || track.spectrum.empty() || reference.empty())
        return own;

    // The chain's input, normalised as a run normalises it; a mono track feeds both sides.
    TargetStandIn standIn (n, track.rate);
    {
        std::vector<float> left ((size_t) OfflineChain::blockSize), right ((size_t) OfflineChain::blockSize);
        for (int at = 0; at < n; at += OfflineChain::blockSize)
        {
            const int m = std::min (OfflineChain::blockSize, n - at);
            std::copy_n (track.samples.getReadPointer (0) + at, m, left.data());
            std::copy_n (track.samples.getReadPointer (std::min (1, channels - 1)) + at, m, right.data());
            SampleLoops::normalise (left.data(), m, track.nearPeakLevel, track.normaliseGain);
            SampleLoops::normalise (right.data(), m, track.nearPeakLevel, track.normaliseGain);
            standIn.collect (left.data(), right.data(), at, m);
        }
    }
    const auto input = DSP::LongTermSpectrum::analyse (standIn.measuredInput(), track.rate);
    if (input.empty())
        return own;

    // The plain master's drive: the target's search, run on the stand-in alone (its "whole"
    // renders are the stand-in's too, so each drive is rendered once). The output of the last
    // render is kept: it is the plain master's when the search ends on it.
    auto settings = mapControls (controls, offlineTuning);
    juce::AudioBuffer<float> measured;
    std::optional<float> measuredDriveDb;
    if (targetLufs)
    {
        struct Tried
        {
            float driveDb;
            LoudnessTargetSearch::Measurement measurement;
        };
        std::vector<Tried> tried;
        const auto at = [&] (float driveDb)
        {
            for (const auto& t : tried)
                if (t.driveDb == driveDb)
                    return t.measurement;
            auto probe = settings;
            probe.loudnessGain = (float) std::pow (10.0, driveDb / 20.0);
            tried.push_back ({ driveDb, standIn.render (probe, nullptr, &measured) });
            measuredDriveDb = driveDb;
            return tried.back().measurement;
        };
        const auto found = LoudnessTargetSearch::run (*targetLufs, settings.ceilingDb, { at, at });
        settings.loudnessGain = (float) std::pow (10.0, found.driveDb / 20.0);
        if (measuredDriveDb != found.driveDb)
            measuredDriveDb.reset();
    }

    // The whole master through the chain with this correction, estimated as the track's own
    // spectrum moved as the chain moves the stand-in.
    const auto master = [&] (const DSP::MatchCurve& applied, bool rendered) -> std::optional<DSP::LongTermSpectrum>
    {
        if (! rendered)
        {
            auto s = settings;
            s.match = applied;
            standIn.render (s, nullptr, &measured);
        }
        const auto output = DSP::LongTermSpectrum::analyse (measured, track.rate);
        if (output.empty())
            return std::nullopt;
        return track.spectrum.movedBy (input, output);
    };

    // From the plain master, then once more from the master it makes: what the dynamics take
    // back of the first is asked for again.
    const auto plain = master (DSP::MatchCurve {}, measuredDriveDb.has_value());
    if (! plain)
        return own;
    auto full = DSP::MatchCurve::between (*plain, reference, 1.0f);
    if (const auto matched = master (full, false))
        full = full.plus (DSP::MatchCurve::between (*matched, reference, 1.0f));
    full.amount = own.amount;
    return full;
}
