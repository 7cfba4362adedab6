#pragma once

#include "base/Controls.h"
#include "dsp/LongTermSpectrum.h"
#include "dsp/MatchCurve.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// The correction that gives the master, not the source, a reference's tonal balance. The
// chain moves the balance itself (the knobs' equaliser, the group compressors, the limiters as
// they are driven) and its dynamics take back part of any correction; so the plain master is
// rendered on the loudness search's stand-in at the drive the target asks for, the correction
// is taken from it, and one more render with that correction adds what it still misses. The
// stand-in's change through the chain moves the whole track's spectrum, so the estimate covers
// the whole track for about a sixth of a render each.
struct MatchedMaster
{
    // The track as the loader holds it, with its normalisation.
    struct Track
    {
        const juce::AudioBuffer<float>& samples;
        double rate;
        float nearPeakLevel, normaliseGain;
        DSP::LongTermSpectrum spectrum; // of the samples
    };

    // Allocates and renders a fraction of the track a few times: not for the audio thread. At
    // amount 0, or when the chain leaves the track silent, the correction from the source alone.
    static DSP::MatchCurve correction (const Track& track, const ControlValues& controls, std::optional<float> targetLufs,
                                       const DSP::LongTermSpectrum& reference, float amount);
};
