/*
 * Designs a complete live chain in the constructor, then runs blocks through it on one of two
 * paths: FastChain's block filters, or a per-sample bank of low-passes kept as a reference. Both
 * paths drive the same compressors, limiters and side filters, which stages() hands out, and the
 * reference also borrows FastChain's low cut and DC stages. The output limiter is not part of
 * processStages and runs after it. When one chain replaces another, canTakeStateFrom has to hold
 * before takeStateFrom copies the histories across.
 */
#include "processor/LiveChain.h"

#include "dsp/MeterTruePeakDetector.h"
#include "processor/GroupFilterDesign.h"

#include <algorithm>

namespace
{
// Copies only what both buffers can hold and never resizes, so it does not allocate on the audio
// thread. Elements beyond the shorter length keep their old content.
template <typename T>
void copyInto (std::vector<T>& to, const std::vector<T>& from) noexcept
{
    std::copy_n (from.begin(), std::min (from.size(), to.size()), to.begin());
}

// Carries the delay line, its write position and the envelope for both channels. The position goes
// with the buffer because it says where in it the next sample belongs. Thresholds, ratios and time
// coefficients are left alone, as they belong to the new design.
template <typename Dynamics>
void takeDynamicsState (Dynamics* to, const Dynamics* from) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        copyInto (to[c].delayBuffer, from[c].delayBuffer);
        to[c].writePosition = from[c].writePosition;
        to[c].envelope.value = from[c].envelope.value;
    }
}
}

LiveChain::LiveChain (const ControlValues& controls, double rate, int maxBlockSamples, Options options)
    : settings (mapControls (controls, realtimeTuning)),
      sampleRate (rate),
      taps (realtimeTuning.fixedTaps),
      maxBlock (maxBlockSamples)
{
    bandGains = settings.bandGains;

    double splits[numSplits];
    splits[0] = settings.firstSplitHz;
    std::copy (realtimeTuning.splitsAboveFirst.begin(), realtimeTuning.splitsAboveFirst.end(), splits + 1);
    for (int k = 0; k < numSplits; ++k)
        designFilters[k].designLowPass (taps, sampleRate, splits[k]);
    for (auto& delay : dryDelays)
        delay.setLength (taps / 2);
    // This design only sets the filters up for this tap count; the loop below replaces the
    // coefficients with the packed ones.
    for (auto& filter : bankFilters)
        filter.designLowPass (taps, sampleRate, splits[0]);
    alignas (16) float lanes[4];
    for (int i = 0; i < taps; ++i)
        for (int group = 0; group < 3; ++group)
        {
            // Group g packs low-passes 4g to 4g + 3, so group 1 holds splits 4 to 7. One
            // convolution of the register then yields four low-pass outputs at once.
            for (int lane = 0; lane < 4; ++lane)
                lanes[lane] = designFilters[group * 4 + lane].coefficients[(size_t) i];
            const auto packed = Vec::fromRawArray (lanes);
            bankFilters[group].coefficients[(size_t) i] = packed;
            // The second channel has the same coefficients but needs its own filter, because the
            // history differs.
            bankFilters[3 + group].coefficients[(size_t) i] = packed;
        }

    fast.prepare (taps, maxBlock, FastChain::Filtering::direct);
    fast.setLowCut (settings.lowCutHz, sampleRate);
    // Only the splits in use go to the group filters, with one gain for each: 11 splits above the
    // first make 12 splits and 12 gains.
    std::vector<double> groupSplits (splits, splits + 1 + realtimeTuning.numSplitsAboveFirst);
    std::vector<float> gains (bandGains.begin(), bandGains.begin() + (long) groupSplits.size());
    // Above the last split the realtime chain keeps the dry signal at unity.
    gains.back() = 1.0f;
    settings.match = options.match;
    auto kernels = designGroupFilters (taps, sampleRate, groupSplits, gains);
    applyMatchCurve (kernels, settings.match, sampleRate);
    fast.setFilters (kernels);

    MasteringChain::setUp (stages(), settings, realtimeTuning, sampleRate);
    // Has to follow setUp, so that this release is the one that stays.
    if (options.peakLimitersFollowLoudnessRelease)
        for (auto& limiter : peakLimiters)
            limiter.envelope.releaseCoefficient = DSP::timeCoefficient (settings.loudnessReleaseMs, sampleRate);

    // The master's true peak is read as a BS.1770 meter does, which from 192 kHz on reads the samples
    // alone; the live stage follows it there, or it would hold crests the master keeps and play quieter.
    const bool meterOversamples = DSP::MeterTruePeakDetector::oversamplingFor (sampleRate) > 1;
    outputLimiter.prepare (sampleRate, settings.ceilingDb, settings.truePeak && meterOversamples);

    // Each scratch buffer holds both channels one after the other, hence twice the block size.
    for (auto* scratch : { &lowScratch, &midScratch, &highScratch })
        scratch->assign ((size_t) (2 * maxBlock), 0.0f);
}

MasteringChain::Stages LiveChain::stages() noexcept
{
    return { lowBandCompressors,    midBandCompressors, highBandCompressors, upperKeyedCompressors,
             glueCompressors,       midKeyedCompressors, loudnessLimiters,   peakLimiters,
             sideHighPass,          sideHighShelf };
}

int LiveChain::getLatencySamples() const noexcept
{
    // The dry path sets the bank's delay; the look-ahead stages of the stereo part add theirs.
    return dryDelays[0].length + getStageDelaySamples() + outputLimiter.getLatencySamples();
}

// Channel 0 stands for both channels. A stereo stage that gains a look-ahead must be added here
// too, or the reported latency falls short and the output no longer lines up with the source.
int LiveChain::getStageDelaySamples() const noexcept
{
    int latency = DSP::lookaheadDelayLength (loudnessLimiters[0].lookaheadSamples);
    latency += DSP::lookaheadDelayLength (upperKeyedCompressors[0].lookaheadSamples);
    latency += DSP::lookaheadDelayLength (peakLimiters[0].lookaheadSamples);
    latency += DSP::lookaheadDelayLength (glueCompressors[0].lookaheadSamples);
    latency += DSP::lookaheadDelayLength (midKeyedCompressors[0].lookaheadSamples);
    return latency;
}

// Settings may differ freely; only what fixes the buffer sizes and the meaning of the stored
// samples has to match.
bool LiveChain::canTakeStateFrom (const LiveChain& previous) const noexcept
{
    return previous.sampleRate == sampleRate && previous.taps == taps && previous.maxBlock == maxBlock;
}

void LiveChain::takeStateFrom (const LiveChain& previous) noexcept
{
    fast.takeStateFrom (previous.fast);
    for (int c = 0; c < 6; ++c)
    {
        // History and position move as a pair: a history read from another position would be heard
        // as samples out of order.
        copyInto (bankFilters[c].history, previous.bankFilters[c].history);
        bankFilters[c].position = previous.bankFilters[c].position;
    }
    for (int c = 0; c < 2; ++c)
    {
        copyInto (dryDelays[c].buffer, previous.dryDelays[c].buffer);
        dryDelays[c].position = previous.dryDelays[c].position;
    }
    takeDynamicsState (loudnessLimiters, previous.loudnessLimiters);
    takeDynamicsState (peakLimiters, previous.peakLimiters);
    takeDynamicsState (upperKeyedCompressors, previous.upperKeyedCompressors);
    takeDynamicsState (glueCompressors, previous.glueCompressors);
    takeDynamicsState (midKeyedCompressors, previous.midKeyedCompressors);
    takeDynamicsState (lowBandCompressors, previous.lowBandCompressors);
    takeDynamicsState (midBandCompressors, previous.midBandCompressors);
    takeDynamicsState (highBandCompressors, previous.highBandCompressors);
    // Only the two state variables move, so the side filters ring on from the old signal under the
    // new coefficients.
    for (auto [to, from] : { std::pair { &sideHighPass, &previous.sideHighPass }, std::pair { &sideHighShelf, &previous.sideHighShelf } })
    {
        to->z1 = from->z1;
        to->z2 = from->z2;
    }
    outputLimiter.takeStateFrom (previous.outputLimiter);
}

void LiveChain::processStages (float* left, float* right, int n, bool reference) noexcept
{
    if (reference)
        processReference (left, right, n);
    else
        fast.process (stages(), left, right, n);
}

// Filters and compresses each channel on its own first, then runs the stereo stages in a second
// pass, because those need both channels' samples at the same moment. Needs n no larger than
// maxBlock, or the scratch buffers overflow.
void LiveChain::processReference (float* left, float* right, int n) noexcept
{
    const auto& g = bandGains;
    float* channels[2] = { left, right };

    for (int c = 0; c < 2; ++c)
    {
        float* samples = channels[c];
        fast.lowCutStage().process (c, samples, n);
        auto& bankLow = bankFilters[3 * c];
        auto& bankMid = bankFilters[3 * c + 1];
        auto& bankHigh = bankFilters[3 * c + 2];
        // The second channel starts at n, not at maxBlock; the stereo loop below reads it back at
        // n + k.
        float* lowOut = lowScratch.data() + c * n;
        float* midOut = midScratch.data() + c * n;
        float* highOut = highScratch.data() + c * n;

        for (int k = 0; k < n; ++k)
        {
            const float x = samples[k];
            // Delayed by half the taps, the dry signal lines up with the linear-phase low-passes,
            // so subtracting one from it leaves a clean high band.
            const float dry = dryDelays[c].process (x);
            const Vec input (x);
            const Vec a = bankLow.processSample (input);
            const Vec b = bankMid.processSample (input);
            const Vec h = bankHigh.processSample (input);
            const float lp0 = a.get (0), lp100 = a.get (1), lp180 = a.get (2), lp360 = a.get (3);
            const float lp1000 = b.get (0), lp1800 = b.get (1), lp2500 = b.get (2), lp4000 = b.get (3);
            const float lp5000 = h.get (0), lp6500 = h.get (1), lp8000 = h.get (2), lp12000 = h.get (3);

            // Each band is the difference of neighbouring low-passes times its gain. With every
            // gain 1 the sums telescope: low is lp360 - lp0, mid is lp4000 - lp360 and high is dry
            // - lp4000, which add up to dry - lp0. Reordering the terms would change the float
            // rounding.
            const float low = (lp180 - lp100) * g[1] + (lp100 - lp0) * g[0] + (lp360 - lp180) * g[2];
            const float Lo = lowBandCompressors[c].process (low);
            const float mid = (lp1800 - lp1000) * g[4] + (lp1000 - lp360) * g[3] + (lp2500 - lp1800) * g[5]
                              + (lp4000 - lp2500) * g[6];
            const float Mi = midBandCompressors[c].process (mid);
            // The top band, dry - lp12000, takes no gain, matching the unity the constructor gives
            // the last band of the fast filters.
            const float high = (lp6500 - lp5000) * g[8] + (dry - lp12000) + (lp8000 - lp6500) * g[9]
                               + (lp12000 - lp8000) * g[10] + (lp5000 - lp4000) * g[7];
            const float Hi = highBandCompressors[c].process (high);

            lowOut[k] = Lo;
            midOut[k] = Mi;
            highOut[k] = Hi;
            // Overwriting in place is fine here, as the input sample was already read into x.
            samples[k] = Mi + Lo + Hi;
        }
    }

    const auto stage = stages().stereo();
    // The left and right samples are now the summed groups; the mid and high groups go along
    // separately for the stages that need them.
    for (int k = 0; k < n; ++k)
        MasteringChain::processStereo (stage, left[k], right[k],
                                       midScratch[(size_t) k], highScratch[(size_t) k],
                                       midScratch[(size_t) (n + k)], highScratch[(size_t) (n + k)]);
    fast.dcStage().process (left, right, n);
}
