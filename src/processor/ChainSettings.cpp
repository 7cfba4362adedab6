/*
 * Turns raw knob values into the decibels, gains, ratios, corners and filter length the chain
 * works with, and words them for display. mapControls does the arithmetic on a settings object of
 * its own. feedbackText calls it and shows the field that belongs to the slot, or scales the knob
 * value itself where no field fits, so a formula changed in mapControls also reaches the messages
 * built on its fields. Nothing is kept between calls.
 */
#include "processor/ChainSettings.h"

#include "base/ValueFormat.h"

#include <algorithm>
#include <cmath>

namespace
{
float linearGain (double db)
{
    return (float) std::pow (10.0, db / 20.0);
}

// With the bus curve, scale 1 and offset 1.4, compression 0 gives a = 0, curve 0.8 and ratio 2.2;
// compression 1 gives 5.5, 1.9 and 3.3.
float ratioFor (const CompressorTuning& t, float compression)
{
    const float a = compression * 5.5f;
    float curve = a;
    if (t.curve == RatioCurve::bus)
        curve = (a + 4.0f) / 5.0f;
    else if (t.curve == RatioCurve::softBus)
        curve = (a + 3.0f) * 0.25f;
    return curve * t.ratioScale + t.ratioOffset;
}
}

double lowCutCornerFor (float lowCut)
{
    // A knob at 0.5 gives 30 Hz; below 1/12 the product drops under 5 Hz and the floor takes over.
    return std::max (lowCutFloorHz, (double) lowCut * 60.0);
}

int tapsForQuality (float quality)
{
    // Quality 0.5 rounds to step 2 and 256 taps, 1.0 to step 4 and 1024. Step 5 needs at least
    // 1.125, and a value outside the steps falls back to 64.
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

ChainSettings mapControls (const ControlValues& v, const ChainTuning& tuning)
{
    ChainSettings s {};
    s.lowCutHz = lowCutCornerFor (v[lowCutSlot]);
    s.firstSplitHz = equaliserFirstSplitHz;

    s.lowDb = ((double) v[lowGainSlot] - 0.5) * 2.0 * 6.0;
    s.bodyDb = ((double) v[bodyGainSlot] - 0.5) * 2.0 * 4.0;
    s.clarityDb = ((double) v[claritySlot] - 0.5) * 4.0;
    s.brightnessDb = ((double) v[brightnessSlot] - 0.5) * 2.0 * 4.0;
    const double L = s.lowDb, B = s.bodyDb, C = s.clarityDb, T = s.brightnessDb;
    // Entries follow the splits upwards. With the low knob at 1, L is 6: +6 dB up to 100 Hz and -2
    // dB in the band above it.
    s.bandGains = { linearGain (L),         linearGain (-L / 3.0),   linearGain (B),       1.0f,
                    linearGain (C),         linearGain (-C),         linearGain (C / 2.5), 1.0f,
                    linearGain (0.3 * T),   linearGain (0.6 * T),    linearGain (tuning.topBrightness * T),
                    1.0f };

    const float compression = v[compressionSlot];
    s.lowBandRatio = ratioFor (tuning.lowBand, compression);
    s.midBandRatio = ratioFor (tuning.midBand, compression);
    s.highBandRatio = ratioFor (tuning.highBand, compression);
    s.upperKeyedRatio = ratioFor (tuning.upperKeyed, compression);
    s.glueRatio = ratioFor (tuning.glue, compression);
    s.midKeyedRatio = ratioFor (tuning.midKeyed, compression);

    s.loudnessDb = (double) v[loudnessSlot] * 8.0;
    s.loudnessGain = (float) std::pow (10.0, s.loudnessDb * 0.05);
    s.loudnessReleaseMs = v[loudnessReleaseSlot] * 40.0f;
    s.sideCornerHz = (double) v[lowCutStereoSlot] * 200.0;
    // The realtime tuning fixes 512 taps, so there the quality knob has no effect on the length.
    s.taps = tuning.fixedTaps > 0 ? tuning.fixedTaps : tapsForQuality (v[qualitySlot]);
    s.ceilingDb = v[ceilingSlot];
    s.truePeak = v[truePeakSlot] > 0.5f;
    return s;
}

juce::String feedbackText (int slot, const ControlValues& controls)
{
    const auto& spec = controlSpec (slot);
    // The prefix is dereferenced, so a control without a message needs an empty string here, not a
    // null pointer.
    if (*spec.feedbackPrefix == 0)
        return {};

    // The knob decibels and times are the same in both tunings.
    const auto s = mapControls (controls, realtimeTuning);
    const float v = controls[(size_t) slot];
    double shown = v;
    switch (slot)
    {
        case lowCutSlot:          shown = s.lowCutHz; break;
        case lowGainSlot:         shown = s.lowDb; break;
        case bodyGainSlot:        shown = s.bodyDb; break;
        case claritySlot:         shown = s.clarityDb * 10.0; break; // as a share of its 20 % travel
        case brightnessSlot:      shown = s.brightnessDb; break;
        case loudnessSlot:        shown = s.loudnessDb; break;
        // A display scale from 1 to 3 (0.5 shows 2), separate from the compressors' ratios.
        case compressionSlot:     shown = (v + 1.0f) * 2.0f - 1.0f; break;
        case qualitySlot:         shown = v * 100.0f; break;
        case lowCutStereoSlot:    shown = s.sideCornerHz; break;
        case loudnessReleaseSlot: shown = s.loudnessReleaseMs; break;
        case ceilingSlot:         shown = s.ceilingDb; break;
        default: break;
    }
    return spec.feedbackPrefix + formatValue ((float) shown, spec.feedbackDecimals) + unitAfterNumber (spec);
}
