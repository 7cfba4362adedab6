#include "processor/ProcessorTypeI.h"

#include "processor/MasteringChain.h"

#include <cmath>

const double ProcessorTypeI::splitFrequencies[numSplits] = {
    5.0, 100.0, 180.0, 360.0, 1000.0, 1800.0, 2500.0, 4000.0, 5000.0, 6500.0, 8000.0, 12000.0
};

ProcessorTypeI::ProcessorTypeI()
{
    bandGains.fill (1.0f);
    for (auto* scratch : { &lowScratch, &midScratch, &highScratch })
        scratch->assign (2 * maxScratchSamples, 0.0f);
    monoScratch.assign (maxScratchSamples, 0.0f);
}

ProcessorTypeI::~ProcessorTypeI() = default;

double ProcessorTypeI::firstSplit (float lowCut)
{
    return std::max (5.0, (double) lowCut * 60.0);
}

int ProcessorTypeI::tapsForQuality (float quality)
{
    switch ((int) std::roundf (quality * 4.0f))
    {
        case 0: return 64;
        case 1: return 128;
        case 2: return 256;
        case 3: return 512;
        case 4: return 1024;
        case 5: return 2048;
        default: return 64;
    }
}

void ProcessorTypeI::computeBandGains()
{
    const double L = ((double) controlTable.get (lowGainSlot) - 0.5) * 2.0 * 6.0;
    const double B = ((double) controlTable.get (bodyGainSlot) - 0.5) * 2.0 * 4.0;
    const double C = ((double) controlTable.get (claritySlot) - 0.5) * 4.0;
    const double T = ((double) controlTable.get (brightnessSlot) - 0.5) * 2.0 * 4.0;
    auto gain = [] (double db) { return (float) std::pow (10.0, db / 20.0); };

    bandGains[0] = gain (L);
    bandGains[1] = gain (-L / 3.0);
    bandGains[2] = gain (B);
    bandGains[3] = 1.0f;
    bandGains[4] = gain (C);
    bandGains[5] = gain (-C);
    bandGains[6] = gain (C / 2.5);
    bandGains[7] = 1.0f;
    bandGains[8] = gain (0.3 * T);
    bandGains[9] = gain (0.6 * T);
    bandGains[10] = gain (0.7 * T);
    bandGains[11] = 1.0f;
}

void ProcessorTypeI::designFilterBank (double sampleRate, int taps)
{
    double splits[numSplits];
    std::copy (std::begin (splitFrequencies), std::end (splitFrequencies), splits);
    splits[0] = firstSplit (controlTable.get (lowCutSlot));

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
}

void ProcessorTypeI::setCompressorRatios()
{
    const float a = controlTable.get (compressionSlot) * 5.5f;
    const float b = (a + 4.0f) / 5.0f;
    for (int c = 0; c < 2; ++c)
    {
        upperKeyedCompressors[c].ratio = b + 1.4f;
        glueCompressors[c].ratio = b + 1.6f;
        midKeyedCompressors[c].ratio = b + 1.4f;
        lowBandCompressors[c].ratio = a + 1.2f;
        midBandCompressors[c].ratio = a + 1.3f;
        highBandCompressors[c].ratio = a + 1.8f;
        upperKeyedCompressors[c].setKnee (0.6f);
        midKeyedCompressors[c].setKnee (0.8f);
    }
}

void ProcessorTypeI::configureCompressors (double sampleRate)
{
    const float a = controlTable.get (compressionSlot) * 5.5f;
    const float b = (a + 4.0f) / 5.0f;
    for (int c = 0; c < 2; ++c)
    {
        upperKeyedCompressors[c].setup (sampleRate, 20.0f, 200.0f, -2.8f, b + 1.4f, 0.2f);
        upperKeyedCompressors[c].setKnee (0.6f);
        glueCompressors[c].setup (sampleRate, 13.0f, 100.0f, -1.9f, b + 1.6f, 0.5f);
        midKeyedCompressors[c].setup (sampleRate, 13.0f, 100.0f, -2.0f, b + 1.4f, 0.0f);
        midKeyedCompressors[c].setKnee (0.8f);
        lowBandCompressors[c].setup (sampleRate, 30.0f, 100.0f, -9.0f, a + 1.2f, 0.0f);
        midBandCompressors[c].setup (sampleRate, 18.0f, 40.0f, -9.5f, a + 1.3f, 0.0f);
        highBandCompressors[c].setup (sampleRate, 9.0f, 25.0f, -10.0f, a + 1.8f, 0.0f);
    }
}

void ProcessorTypeI::setSideHighPass (double sampleRate)
{
    sideHighPass.type = DSP::highPass;
    sideHighPass.q = 0.707;
    sideHighPass.gainDb = 0.0;
    sideHighPass.frequency = (double) controlTable.get (lowCutStereoSlot) * 200.0 / sampleRate;
    sideHighPass.calculateCoefficients();
}

void ProcessorTypeI::prepareToPlay (double sampleRate)
{
    // No device has started yet: a rate of 0 would divide by zero below.
    if (! (sampleRate > 0.0))
        sampleRate = 44100.0;

    UpdateGuard::Scoped guard (updateGuard);
    realtimeSampleRate = sampleRate;
    realtimeTaps = 512;
    computeBandGains();
    designFilterBank (sampleRate, 512);
    configureCompressors (sampleRate);

    const float loudnessGain = (float) std::pow (10.0, (double) controlTable.get (loudnessSlot) * 8.0 * 0.05);
    for (int c = 0; c < 2; ++c)
    {
        loudnessLimiters[c].setup (sampleRate, controlTable.get (loudnessReleaseSlot) * 40.0f, -0.5f, 1.0f);
        loudnessLimiters[c].inputGain = loudnessGain;
        peakLimiters[c].setup (sampleRate, 44.0f, -0.25f, 1.0f);
        peakLimiters[c].inputGain = 1.0f;
    }

    setSideHighPass (sampleRate);
    sideHighShelf.type = DSP::highShelf;
    sideHighShelf.q = 0.707;
    sideHighShelf.gainDb = 3.0;
    sideHighShelf.frequency = 5000.0 / sampleRate;
    sideHighShelf.calculateCoefficients();

    prepareOutputLimiter();

    for (int i = 0; i < numControlSlots; ++i)
        previousControls[(size_t) i] = controlTable.get (i);
    prepared = true;
}

void ProcessorTypeI::prepareOutputLimiter()
{
    outputLimiter.prepare (realtimeSampleRate, controlTable.get (ceilingSlot), controlTable.get (truePeakSlot) > 0.5f);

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
                break;
            case loudnessSlot:
            case loudnessReleaseSlot:
            {
                const float loudnessGain = (float) std::pow (10.0, (double) controlTable.get (loudnessSlot) * 8.0 * 0.05);
                const float releaseMs = controlTable.get (loudnessReleaseSlot) * 40.0f;
                for (int c = 0; c < 2; ++c)
                {
                    loudnessLimiters[c].inputGain = loudnessGain;
                    peakLimiters[c].inputGain = 1.0f;
                    for (auto* limiter : { &loudnessLimiters[c], &peakLimiters[c] })
                        limiter->envelope.releaseCoefficient = DSP::timeCoefficient (releaseMs, limiter->envelope.sampleRate);
                }
                break;
            }
            case compressionSlot:
                setCompressorRatios();
                break;
            case lowCutStereoSlot:
                setSideHighPass (realtimeSampleRate);
                break;
            case ceilingSlot:
                outputLimiter.setCeiling (value);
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
    const float level = nearPeakLevel.load (std::memory_order_relaxed);
    const float gain = normaliseGain.load (std::memory_order_relaxed);
    const auto& g = bandGains;
    float* channels[2] = { left, right };

    for (int c = 0; c < 2; ++c)
    {
        float* samples = channels[c];
        for (int k = 0; k < n; ++k)
            samples[k] = MasteringChain::normalise (samples[k], level, gain);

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

    const MasteringChain::StereoStage stage { sideHighPass, sideHighShelf, loudnessLimiters, upperKeyedCompressors,
                                              peakLimiters, glueCompressors, midKeyedCompressors };
    for (int k = 0; k < n; ++k)
        MasteringChain::processStereo (stage, left[k], right[k],
                                       midScratch[(size_t) k], highScratch[(size_t) k],
                                       midScratch[(size_t) (n + k)], highScratch[(size_t) (n + k)]);

    outputLimiter.process (left, right, n);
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
