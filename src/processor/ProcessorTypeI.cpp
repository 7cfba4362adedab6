#include "processor/ProcessorTypeI.h"

#include "dsp/MeterTruePeakDetector.h"
#include "processor/GroupFilterDesign.h"
#include "processor/MasteringChain.h"

#include <cmath>

ProcessorTypeI::ProcessorTypeI()
{
    bandGains.fill (1.0f);
    for (auto* scratch : { &lowScratch, &midScratch, &highScratch })
        scratch->assign (2 * maxScratchSamples, 0.0f);
    monoScratch.assign (maxScratchSamples, 0.0f);
    realtimeChain.prepare (realtimeTaps, maxScratchSamples, FastChain::Filtering::direct);
}

ProcessorTypeI::~ProcessorTypeI() = default;

// The realtime bank packs every split of its tuning into its twelve lanes.
static_assert (realtimeTuning.numSplitsAboveFirst + 1 == ProcessorTypeI::numSplits);

MasteringChain::Stages ProcessorTypeI::realtimeStages() noexcept
{
    return { lowBandCompressors,    midBandCompressors, highBandCompressors, upperKeyedCompressors,
             glueCompressors,       midKeyedCompressors, loudnessLimiters,   peakLimiters,
             sideHighPass,          sideHighShelf };
}

void ProcessorTypeI::computeBandGains()
{
    bandGains = mapControls (controlTable.snapshot(), realtimeTuning).bandGains;
}

void ProcessorTypeI::setRealtimeGroupFilters (double sampleRate)
{
    std::vector<double> splits { equaliserFirstSplitHz };
    splits.insert (splits.end(), realtimeTuning.splitsAboveFirst.begin(),
                   realtimeTuning.splitsAboveFirst.begin() + realtimeTuning.numSplitsAboveFirst);
    std::vector<float> gains (bandGains.begin(), bandGains.begin() + (long) splits.size());
    // Above the last split the realtime chain keeps the dry signal at unity.
    gains.back() = 1.0f;
    realtimeChain.setFilters (designGroupFilters (realtimeTaps, sampleRate, splits, gains));
}

void ProcessorTypeI::designFilterBank (double sampleRate, int taps)
{
    double splits[numSplits];
    splits[0] = equaliserFirstSplitHz;
    std::copy (realtimeTuning.splitsAboveFirst.begin(), realtimeTuning.splitsAboveFirst.end(), splits + 1);

    for (int k = 0; k < numSplits; ++k)
        designFilters[k].designLowPass (taps, sampleRate, splits[k]);

    for (auto& delay : dryDelays)
        delay.setLength (taps / 2);

    for (auto& filter : bankFilters)
    {
        filter.designLowPass (taps, sampleRate, splits[0]);
        filter.reset();
    }

    alignas (16) float lanes[4];
    for (int i = 0; i < realtimeTaps; ++i)
    {
        for (int group = 0; group < 3; ++group)
        {
            for (int lane = 0; lane < 4; ++lane)
                lanes[lane] = designFilters[group * 4 + lane].coefficients[(size_t) i];
            const auto packed = Vec::fromRawArray (lanes);
            bankFilters[group].coefficients[(size_t) i] = packed;
            bankFilters[3 + group].coefficients[(size_t) i] = packed;
        }
    }

    // A new design starts from empty histories, as the per-sample bank does.
    setRealtimeGroupFilters (sampleRate);
    realtimeChain.setLowCut (lowCutCornerFor (controlTable.get (lowCutSlot)), sampleRate);
    realtimeChain.reset();
}

void ProcessorTypeI::setUpStages (double sampleRate)
{
    MasteringChain::setUp (realtimeStages(), mapControls (controlTable.snapshot(), realtimeTuning), realtimeTuning,
                           sampleRate);
}

void ProcessorTypeI::prepareToPlay (double sampleRate)
{
    // No device has started yet: a rate of 0 would divide by zero below.
    if (! (sampleRate > 0.0))
        sampleRate = 44100.0;

    UpdateGuard::Scoped guard (updateGuard);
    realtimeSampleRate = sampleRate;
    realtimeTaps = realtimeTuning.fixedTaps;
    computeBandGains();
    designFilterBank (sampleRate, realtimeTaps);
    setUpStages (sampleRate);

    prepareOutputLimiter();

    for (int i = 0; i < numControlSlots; ++i)
        previousControls[(size_t) i] = controlTable.get (i);
    prepared = true;
}

void ProcessorTypeI::prepareOutputLimiter()
{
    const auto settings = mapControls (controlTable.snapshot(), realtimeTuning);
    // The master's true peak is read as a BS.1770 meter does, which from 192 kHz on reads the samples
    // alone; the live stage follows it there, or it would hold crests the master keeps and play quieter.
    const bool meterOversamples = DSP::MeterTruePeakDetector::oversamplingFor (realtimeSampleRate) > 1;
    outputLimiter.prepare (realtimeSampleRate, settings.ceilingDb, settings.truePeak && meterOversamples);

    // The dry path sets the bank's delay; the look-ahead stages of the stereo part add theirs.
    int latency = dryDelays[0].length + outputLimiter.getLatencySamples();
    latency += DSP::lookaheadDelayLength (loudnessLimiters[0].lookaheadSamples);
    latency += DSP::lookaheadDelayLength (upperKeyedCompressors[0].lookaheadSamples);
    latency += DSP::lookaheadDelayLength (peakLimiters[0].lookaheadSamples);
    latency += DSP::lookaheadDelayLength (glueCompressors[0].lookaheadSamples);
    latency += DSP::lookaheadDelayLength (midKeyedCompressors[0].lookaheadSamples);
    realtimeLatency.store (latency);
}

void ProcessorTypeI::updateParameters()
{
    UpdateGuard::Scoped guard (updateGuard);
    for (int i = 0; i < numControlSlots; ++i)
    {
        const float value = controlTable.get (i);
        if (previousControls[(size_t) i] == value)
            continue;

        switch (i)
        {
            case lowCutSlot:
            case qualitySlot:
                designFilterBank (realtimeSampleRate, realtimeTaps);
                break;
            case lowGainSlot:
            case bodyGainSlot:
            case claritySlot:
            case brightnessSlot:
                computeBandGains();
                setRealtimeGroupFilters (realtimeSampleRate);
                break;
            case loudnessSlot:
            case loudnessReleaseSlot:
            {
                const auto settings = mapControls (controlTable.snapshot(), realtimeTuning);
                for (int c = 0; c < 2; ++c)
                {
                    loudnessLimiters[c].inputGain = settings.loudnessGain;
                    peakLimiters[c].inputGain = 1.0f;
                    // The peak limiters follow the loudness release here too, until the next
                    // full set-up gives them their own again.
                    for (auto* limiter : { &loudnessLimiters[c], &peakLimiters[c] })
                        limiter->envelope.releaseCoefficient
                            = DSP::timeCoefficient (settings.loudnessReleaseMs, limiter->envelope.sampleRate);
                }
                break;
            }
            case compressionSlot:
                MasteringChain::setRatios (realtimeStages(), mapControls (controlTable.snapshot(), realtimeTuning),
                                           realtimeTuning);
                break;
            case lowCutStereoSlot:
                MasteringChain::setSideHighPass (sideHighPass,
                                                 mapControls (controlTable.snapshot(), realtimeTuning).sideCornerHz,
                                                 realtimeSampleRate);
                break;
            case ceilingSlot:
                outputLimiter.setCeiling (mapControls (controlTable.snapshot(), realtimeTuning).ceilingDb);
                break;
            case truePeakSlot:
                // Another detector, another latency: the limiter starts afresh.
                prepareOutputLimiter();
                break;
            default:
                continue;
        }
        previousControls[(size_t) i] = value;
    }
}

void ProcessorTypeI::processPiece (float* left, float* right, int n) noexcept
{
    if (referenceEvaluation.load (std::memory_order_relaxed))
    {
        processPieceReference (left, right, n);
    }
    else
    {
        const float level = nearPeakLevel.load (std::memory_order_relaxed);
        const float gain = normaliseGain.load (std::memory_order_relaxed);
        for (float* samples : { left, right })
            for (int k = 0; k < n; ++k)
                samples[k] = MasteringChain::normalise (samples[k], level, gain);

        realtimeChain.process (realtimeStages(), left, right, n);
    }
    outputLimiter.process (left, right, n);
}

void ProcessorTypeI::processPieceReference (float* left, float* right, int n) noexcept
{
    const float level = nearPeakLevel.load (std::memory_order_relaxed);
    const float gain = normaliseGain.load (std::memory_order_relaxed);
    const auto& g = bandGains;
    float* channels[2] = { left, right };

    for (int c = 0; c < 2; ++c)
    {
        float* samples = channels[c];
        for (int k = 0; k < n; ++k)
            samples[k] = MasteringChain::normalise (samples[k], level, gain);
        realtimeChain.lowCutStage().process (c, samples, n);

        auto& bankLow = bankFilters[3 * c];
        auto& bankMid = bankFilters[3 * c + 1];
        auto& bankHigh = bankFilters[3 * c + 2];
        float* lowOut = lowScratch.data() + c * n;
        float* midOut = midScratch.data() + c * n;
        float* highOut = highScratch.data() + c * n;

        for (int k = 0; k < n; ++k)
        {
            const float x = samples[k];
            const float dry = dryDelays[c].process (x);
            const Vec input (x);
            const Vec a = bankLow.processSample (input);
            const Vec b = bankMid.processSample (input);
            const Vec h = bankHigh.processSample (input);
            const float lp0 = a.get (0), lp100 = a.get (1), lp180 = a.get (2), lp360 = a.get (3);
            const float lp1000 = b.get (0), lp1800 = b.get (1), lp2500 = b.get (2), lp4000 = b.get (3);
            const float lp5000 = h.get (0), lp6500 = h.get (1), lp8000 = h.get (2), lp12000 = h.get (3);

            const float low = (lp180 - lp100) * g[1] + (lp100 - lp0) * g[0] + (lp360 - lp180) * g[2];
            const float Lo = lowBandCompressors[c].process (low);
            const float mid = (lp1800 - lp1000) * g[4] + (lp1000 - lp360) * g[3] + (lp2500 - lp1800) * g[5]
                              + (lp4000 - lp2500) * g[6];
            const float Mi = midBandCompressors[c].process (mid);
            const float high = (lp6500 - lp5000) * g[8] + (dry - lp12000) + (lp8000 - lp6500) * g[9]
                               + (lp12000 - lp8000) * g[10] + (lp5000 - lp4000) * g[7];
            const float Hi = highBandCompressors[c].process (high);

            lowOut[k] = Lo;
            midOut[k] = Mi;
            highOut[k] = Hi;
            samples[k] = Mi + Lo + Hi;
        }
    }

    const auto stage = realtimeStages().stereo();
    for (int k = 0; k < n; ++k)
        MasteringChain::processStereo (stage, left[k], right[k],
                                       midScratch[(size_t) k], highScratch[(size_t) k],
                                       midScratch[(size_t) (n + k)], highScratch[(size_t) (n + k)]);
}

void ProcessorTypeI::processBlock (const float**, int, float** outputs, int numOutputs, int numSamples)
{
    if (outputs == nullptr || numOutputs <= 0 || numSamples <= 0)
        return;

    UpdateGuard::Scoped guard (updateGuard);
    // Before the first set-up the chain has no delay lines to run on.
    if (! prepared)
        return;

    for (int offset = 0; offset < numSamples; offset += maxScratchSamples)
    {
        const int n = std::min (maxScratchSamples, numSamples - offset);
        float* left = outputs[0] + offset;
        if (numOutputs >= 2)
        {
            processPiece (left, outputs[1] + offset, n);
        }
        else
        {
            // A one-channel device hears the chain of a centred stereo signal: the mid of it.
            float* right = monoScratch.data();
            std::copy (left, left + n, right);
            processPiece (left, right, n);
            for (int k = 0; k < n; ++k)
                left[k] = (float) ((double) (left[k] + right[k]) * 0.5);
        }
    }
}
