#pragma once

#include "base/Controls.h"
#include "dsp/MatchCurve.h"

#include <juce_core/juce_core.h>

#include <array>

// What the controls mean to the mastering chain. Both evaluations (realtime on the device,
// offline for the master) and the knobs' feedback texts go through mapControls, so a knob
// can never say one thing and do another.

// Which curve of the compression knob a compressor's ratio follows; c is the knob's 0..1 value.
enum class RatioCurve
{
    band,    // a = c * 5.5
    bus,     // b = (a + 4) / 5
    softBus  // (a + 3) / 4
};

struct CompressorTuning
{
    float attackMs, releaseMs, thresholdDb, lookaheadMs;
    // ratio = curve * ratioScale + ratioOffset
    RatioCurve curve;
    float ratioScale, ratioOffset;
    float knee;
};

struct LimiterTuning
{
    float ceilingDb, lookaheadMs;
};

// The constants of one evaluation of the chain. The realtime and the offline tuning differ
// in the split frequencies, the brightness of the band from 8 kHz up, the upper-keyed and
// mid-keyed compressors; everything else they share.
struct ChainTuning
{
    static constexpr int maxSplitsAboveFirst = 11;

    // Split frequencies above the first (equaliserFirstSplitHz); what lies above the last is
    // the delayed dry signal minus the last low-pass.
    std::array<double, maxSplitsAboveFirst> splitsAboveFirst;
    int numSplitsAboveFirst;
    // Share of the brightness decibels given to the band from 8 kHz to the next split (or to
    // everything above 8 kHz when 8 kHz is the last split).
    double topBrightness;
    // Filter length; 0 lets the quality knob choose.
    int fixedTaps;

    CompressorTuning lowBand, midBand, highBand, upperKeyed, glue, midKeyed;
    LimiterTuning loudnessLimiter;
    LimiterTuning peakLimiter;
    float peakLimiterReleaseMs;
    double sideShelfHz, sideShelfGainDb;
};

// clang-format off
//                                         realtime                                offline
inline constexpr ChainTuning realtimeTuning {
    { 100.0, 180.0, 360.0, 1000.0, 1800.0, 2500.0, 4000.0, 5000.0, 6500.0, 8000.0, 12000.0 }, 11,
    0.7,
    512,
    { 30.0f, 100.0f,  -9.0f, 0.0f, RatioCurve::band, 1.0f, 1.2f, 0.35f },
    { 18.0f,  40.0f,  -9.5f, 0.0f, RatioCurve::band, 1.0f, 1.3f, 0.35f },
    {  9.0f,  25.0f, -10.0f, 0.0f, RatioCurve::band, 1.0f, 1.8f, 0.35f },
    { 20.0f, 200.0f,  -2.8f, 0.2f, RatioCurve::bus,  1.0f, 1.4f, 0.6f },
    { 13.0f, 100.0f,  -1.9f, 0.5f, RatioCurve::bus,  1.0f, 1.6f, 0.35f },
    { 13.0f, 100.0f,  -2.0f, 0.0f, RatioCurve::bus,  1.0f, 1.4f, 0.8f },
    { -0.5f, 1.0f },
    { -0.25f, 1.0f },
    44.0f,
    5000.0, 3.0
};

inline constexpr ChainTuning offlineTuning {
    { 100.0, 180.0, 360.0, 1000.0, 1800.0, 2500.0, 4000.0, 5000.0, 6500.0, 8000.0, 0.0 }, 10,
    0.6,
    0,
    { 30.0f, 100.0f,  -9.0f, 0.0f, RatioCurve::band,    1.0f, 1.2f, 0.35f },
    { 18.0f,  40.0f,  -9.5f, 0.0f, RatioCurve::band,    1.0f, 1.3f, 0.35f },
    {  9.0f,  25.0f, -10.0f, 0.0f, RatioCurve::band,    1.0f, 1.8f, 0.35f },
    { 20.0f, 200.0f,  -2.8f, 0.2f, RatioCurve::softBus, 1.4f, 0.0f, 0.6f },
    { 13.0f, 100.0f,  -1.9f, 0.5f, RatioCurve::bus,     1.0f, 1.6f, 0.35f },
    {  7.0f, 120.0f,  -1.8f, 0.0f, RatioCurve::bus,     1.0f, 1.1f, 0.8f },
    { -0.5f, 1.0f },
    { -0.25f, 1.0f },
    44.0f,
    5000.0, 3.0
};
// clang-format on

// The low cut is a stage of its own at the head of both chains (DSP::LowCutFilter): the
// equaliser's first band reaches down to 0 Hz, where the first low-pass is empty.
inline constexpr double equaliserFirstSplitHz = 0.0;
// Where the low cut sits with its knob at 0: DC goes, 20 Hz stays.
inline constexpr double lowCutFloorHz = 5.0;

// The chain's quantities for one set of control values under one tuning.
struct ChainSettings
{
    // The low cut's corner (3 dB down) and the equaliser's first split.
    double lowCutHz;
    double firstSplitHz;
    // Knob decibels: sub (L), body (B), clarity (C), brightness (T).
    double lowDb, bodyDb, clarityDb, brightnessDb;
    // Linear gain of band k + 1 (between splits k and k + 1); the last entry is not used.
    std::array<float, 12> bandGains;
    float lowBandRatio, midBandRatio, highBandRatio, upperKeyedRatio, glueRatio, midKeyedRatio;
    double loudnessDb;
    float loudnessGain;
    float loudnessReleaseMs;
    double sideCornerHz;
    int taps;
    float ceilingDb;
    bool truePeak;
    // The match to a reference, folded into the group filters; no control sets it, so
    // mapControls leaves it inactive.
    DSP::MatchCurve match;
};

ChainSettings mapControls (const ControlValues& controls, const ChainTuning& tuning);

// Offline filter length for a quality value.
int tapsForQuality (float quality);
// The low cut's corner for the knob's value: the knob's frequency, down to the floor.
double lowCutCornerFor (float lowCut);

// What a control's feedback message says, in the control's unit, as the chain takes the
// value; empty for a control without a message.
juce::String feedbackText (int slot, const ControlValues& controls);
