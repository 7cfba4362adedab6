#pragma once

#include "base/Controls.h"
#include "dsp/LongTermSpectrum.h"
#include "dsp/MatchCurve.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

class IProcessor;

// A reference track as a match needs it: its long-term spectrum and the loudness a master
// matched to it aims at. Any file the loader reads, at any rate, mono or stereo.
struct ReferenceMatch
{
    static constexpr double shortestSeconds = 3.0;
    static constexpr float lowestTargetLufs = -30.0f, highestTargetLufs = -6.0f;

    DSP::LongTermSpectrum spectrum;
    float integratedLufs = -300.0f;
    // The reference's integrated loudness within the range a loudness target may take.
    float targetLufs = -14.0f;

    // The reference of a decoded buffer, or why it cannot be one (silent, too short).
    static std::optional<ReferenceMatch> of (const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& why);
    // Decodes the file with the engine's loader first; an unreadable file is said.
    static std::optional<ReferenceMatch> load (const juce::File& file, juce::String& why);
    // The same, keeping the decoded samples and their rate (for playing the reference).
    static std::optional<ReferenceMatch> load (const juce::File& file, juce::String& why,
                                               std::shared_ptr<juce::AudioBuffer<float>>& samples, double& sampleRate);

    // The correction that takes a track's own balance towards this reference.
    DSP::MatchCurve curveFor (const juce::AudioBuffer<float>& track, double sampleRate, float amount) const;
    // The correction that gives the master of the loaded track, at these controls and loudness
    // target, this reference's balance (MatchedMaster); trackSpectrum is the track's own.
    DSP::MatchCurve curveFor (const IProcessor& track, const DSP::LongTermSpectrum& trackSpectrum, const ControlValues& controls,
                              std::optional<float> targetLufs, float amount) const;

    // The JSON of a match: the amount, the loudness target and the correction per band.
    juce::var toVar (const DSP::MatchCurve& curve) const;
};
