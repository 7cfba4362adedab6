/*
 * Sets the chain's compressors, limiters and side filters from two sources: the settings a run may
 * vary (ratios, loudness gain and release, side corner) and a tuning that holds times, thresholds,
 * ceilings and knees. setUp writes all of them, while setRatios and setSideHighPass change one
 * aspect of a chain already set up. latency reads the look-ahead from the objects themselves, so
 * it is called after setUp.
 */
#include "processor/MasteringChain.h"

namespace MasteringChain
{
namespace
{
// The knee every compressor gets from its set-up.
constexpr float setUpKnee = 0.35f;

void setUpCompressors (DSP::Compressor<float>* pair, const CompressorTuning& t, float ratio, double sampleRate)
{
    for (int c = 0; c < 2; ++c)
    {
        pair[c].setup (sampleRate, t.attackMs, t.releaseMs, t.thresholdDb, ratio, t.lookaheadMs);
        // Comes after setup, which leaves the knee at setUpKnee; set earlier, a tuning's own knee
        // would be lost.
        if (t.knee != setUpKnee)
            pair[c].setKnee (t.knee);
    }
}

void setRatio (DSP::Compressor<float>* pair, const CompressorTuning& t, float ratio)
{
    for (int c = 0; c < 2; ++c)
    {
        // Written straight to the field: another call of setup would set times and threshold again
        // as well.
        pair[c].ratio = ratio;
        if (t.knee != setUpKnee)
            pair[c].setKnee (t.knee);
    }
}
}

void setSideHighPass (DSP::Biquad& filter, double cornerHz, double sampleRate)
{
    filter.type = DSP::highPass;
    filter.q = 0.707;
    filter.gainDb = 0.0;
    // The filter takes its corner as a fraction of the sample rate, so 120 Hz at 48000 is 0.0025.
    // A corner kept across a change of rate would move, hence the rate in every call.
    filter.frequency = cornerHz / sampleRate;
    filter.calculateCoefficients();
}

void setRatios (const Stages& s, const ChainSettings& settings, const ChainTuning& tuning)
{
    setRatio (s.upperKeyedCompressors, tuning.upperKeyed, settings.upperKeyedRatio);
    setRatio (s.glueCompressors, tuning.glue, settings.glueRatio);
    setRatio (s.midKeyedCompressors, tuning.midKeyed, settings.midKeyedRatio);
    setRatio (s.lowBandCompressors, tuning.lowBand, settings.lowBandRatio);
    setRatio (s.midBandCompressors, tuning.midBand, settings.midBandRatio);
    setRatio (s.highBandCompressors, tuning.highBand, settings.highBandRatio);
}

void setUp (const Stages& s, const ChainSettings& settings, const ChainTuning& tuning, double sampleRate)
{
    setUpCompressors (s.lowBandCompressors, tuning.lowBand, settings.lowBandRatio, sampleRate);
    setUpCompressors (s.midBandCompressors, tuning.midBand, settings.midBandRatio, sampleRate);
    setUpCompressors (s.highBandCompressors, tuning.highBand, settings.highBandRatio, sampleRate);
    setUpCompressors (s.upperKeyedCompressors, tuning.upperKeyed, settings.upperKeyedRatio, sampleRate);
    setUpCompressors (s.glueCompressors, tuning.glue, settings.glueRatio, sampleRate);
    setUpCompressors (s.midKeyedCompressors, tuning.midKeyed, settings.midKeyedRatio, sampleRate);

    for (int c = 0; c < 2; ++c)
    {
        // Release and input gain of this limiter come from the settings: the input gain is where a
        // loudness target's drive enters the chain. The peak limiter below takes its release from
        // the tuning and runs at unity gain.
        s.loudnessLimiters[c].setup (sampleRate, settings.loudnessReleaseMs, tuning.loudnessLimiter.ceilingDb,
                                     tuning.loudnessLimiter.lookaheadMs);
        s.loudnessLimiters[c].inputGain = settings.loudnessGain;
        s.peakLimiters[c].setup (sampleRate, tuning.peakLimiterReleaseMs, tuning.peakLimiter.ceilingDb,
                                 tuning.peakLimiter.lookaheadMs);
        s.peakLimiters[c].inputGain = 1.0f;
    }

    setSideHighPass (s.sideHighPass, settings.sideCornerHz, sampleRate);
    s.sideHighShelf.type = DSP::highShelf;
    s.sideHighShelf.q = 0.707;
    s.sideHighShelf.gainDb = tuning.sideShelfGainDb;
    s.sideHighShelf.frequency = tuning.sideShelfHz / sampleRate;
    s.sideHighShelf.calculateCoefficients();
}

int latency (const Stages& s, int taps) noexcept
{
    // Integer division: 4097 taps count as 2048. Channel 0 stands for both, since setUp gives the
    // two channels the same look-ahead.
    return taps / 2 + DSP::lookaheadDelayLength (s.upperKeyedCompressors[0].lookaheadSamples)
           + DSP::lookaheadDelayLength (s.glueCompressors[0].lookaheadSamples)
           + DSP::lookaheadDelayLength (s.midKeyedCompressors[0].lookaheadSamples)
           + DSP::lookaheadDelayLength (s.loudnessLimiters[0].lookaheadSamples)
           + DSP::lookaheadDelayLength (s.peakLimiters[0].lookaheadSamples);
}
}
