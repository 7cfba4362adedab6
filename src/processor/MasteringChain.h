#pragma once

#include "dsp/Biquad.h"
#include "dsp/Compressor.h"
#include "dsp/Limiter.h"
#include "processor/ChainSettings.h"

#include <cmath>

namespace MasteringChain
{
// The objects of the stereo part, per channel where there are two.
struct StereoStage
{
    DSP::Biquad& sideHighPass;
    DSP::Biquad& sideHighShelf;
    DSP::Limiter<float>* loudnessLimiters;
    DSP::Compressor<float>* upperKeyedCompressors;
    DSP::Limiter<float>* peakLimiters;
    DSP::Compressor<float>* glueCompressors;
    DSP::Compressor<float>* midKeyedCompressors;
};

// The objects of one evaluation, per channel where there are two.
struct Stages
{
    DSP::Compressor<float>* lowBandCompressors;
    DSP::Compressor<float>* midBandCompressors;
    DSP::Compressor<float>* highBandCompressors;
    DSP::Compressor<float>* upperKeyedCompressors;
    DSP::Compressor<float>* glueCompressors;
    DSP::Compressor<float>* midKeyedCompressors;
    DSP::Limiter<float>* loudnessLimiters;
    DSP::Limiter<float>* peakLimiters;
    DSP::Biquad& sideHighPass;
    DSP::Biquad& sideHighShelf;

    StereoStage stereo() const noexcept
    {
        return { sideHighPass, sideHighShelf, loudnessLimiters, upperKeyedCompressors,
                 peakLimiters, glueCompressors, midKeyedCompressors };
    }
};

// How many samples the chain holds a sample back: the linear-phase filters' half length and
// the look-ahead of every stage in series after them (the band compressors look nowhere ahead).
int latency (const Stages& stages, int taps) noexcept;

// Sets up every compressor, limiter and side filter of the chain for a rate. Filter states
// are kept; the compressors' and limiters' envelopes too.
void setUp (const Stages& stages, const ChainSettings& settings, const ChainTuning& tuning, double sampleRate);
// New ratios (and the knees that go with them); times and thresholds stay.
void setRatios (const Stages& stages, const ChainSettings& settings, const ChainTuning& tuning);
void setSideHighPass (DSP::Biquad& filter, double cornerHz, double sampleRate);

// Mid/side bass and shelf, then limiter, keyed compressor, limiter, glue and mid-keyed
// compressor per channel. Mi and Hi are the channel's compressed mid and high groups.
inline void processStereo (const StereoStage& s, float& left, float& right,
                           float midLeft, float highLeft, float midRight, float highRight) noexcept
{
    const float mid = (float) ((double) (left + right) * 0.5);
    const float d = mid - left;
    const float highPassed = (float) s.sideHighPass.process ((double) d);
    const float side = (float) s.sideHighShelf.process ((double) highPassed);
    const float l1 = mid - side;
    const float r1 = mid + side;

    const float l2 = s.loudnessLimiters[0].process (l1);
    const float r2 = s.loudnessLimiters[1].process (r1);
    const float l3 = s.upperKeyedCompressors[0].process (l2, midLeft + highLeft);
    const float r3 = s.upperKeyedCompressors[1].process (r2, midRight + highRight);
    const float l4 = s.peakLimiters[0].process (l3);
    const float r4 = s.peakLimiters[1].process (r3);
    const float l5 = s.glueCompressors[0].process (l4);
    const float r5 = s.glueCompressors[1].process (r4);
    left = s.midKeyedCompressors[0].process (l5, midLeft);
    right = s.midKeyedCompressors[1].process (r5, midRight);
}

// The drivers' normalisation: limit to the near-peak level, then gain. Values that are not
// finite (float files may hold them) become 0 so nothing non-finite enters the chain.
inline float normalise (float x, float nearPeakLevel, float gain) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;
    x = x > 0.0f ? std::min (x, nearPeakLevel) : std::max (x, -nearPeakLevel);
    return x * gain;
}
}
