/*
 * Turns a reference track into a spectrum and a loudness target, and from these derives the
 * correction curve for another track. load() decodes the file and hands the samples to of(), which
 * refuses what is too short or silent; curveFor() then compares spectra, and toVar() writes the
 * result as JSON. A refusal is an empty optional with its reason in why.
 */
#include "cli/ReferenceMatch.h"

#include "dsp/IntegratedLoudness.h"
#include "engine/IProcessor.h"
#include "processor/MatchedMaster.h"

#include <algorithm>
#include <cmath>

std::optional<ReferenceMatch> ReferenceMatch::of (const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& why)
{
    // Three seconds at 44.1 kHz are 132300 frames; the rate is tested first so that the product
    // means something.
    if (buffer.getNumChannels() == 0 || sampleRate <= 0.0 || buffer.getNumSamples() < shortestSeconds * sampleRate)
    {
        why = "the reference is shorter than " + juce::String ((int) shortestSeconds) + " seconds";
        return std::nullopt;
    }
    ReferenceMatch match;
    match.integratedLufs = DSP::integratedLoudness (buffer, 0, buffer.getNumSamples(), sampleRate);
    match.spectrum = DSP::LongTermSpectrum::analyse (buffer, sampleRate);
    if (match.integratedLufs <= -300.0f || match.spectrum.empty())
    {
        why = "the reference is silent";
        return std::nullopt;
    }
    // Only the target is held in range: a reference at -4 LUFS keeps -4 as integratedLufs and gets
    // a target of -6.
    match.targetLufs = std::clamp (match.integratedLufs, lowestTargetLufs, highestTargetLufs);
    return match;
}

std::optional<ReferenceMatch> ReferenceMatch::load (const juce::File& file, juce::String& why)
{
    std::shared_ptr<juce::AudioBuffer<float>> samples;
    double sampleRate = 0.0;
    return load (file, why, samples, sampleRate);
}

std::optional<ReferenceMatch> ReferenceMatch::load (const juce::File& file, juce::String& why,
                                                    std::shared_ptr<juce::AudioBuffer<float>>& samples, double& sampleRate)
{
    IProcessor loader;
    loader.loadFile (file.getFullPathName());
    if (loader.hasLoadFailed() || loader.sourceBuffer == nullptr)
    {
        why = "cannot read the reference " + file.getFullPathName() + ": " + loader.getLoadError();
        return std::nullopt;
    }
    auto match = of (*loader.sourceBuffer, loader.sourceSampleRate, why);
    if (! match)
    {
        // The reason from of() does not name the file, so its path is put in front.
        why = file.getFullPathName() + ": " + why;
        return match;
    }
    // Sharing the buffer keeps the samples alive after the loader goes; both outputs are left
    // untouched on failure.
    samples = loader.sourceBuffer;
    sampleRate = loader.sourceSampleRate;
    return match;
}

DSP::MatchCurve ReferenceMatch::curveFor (const juce::AudioBuffer<float>& track, double sampleRate, float amount) const
{
    return DSP::MatchCurve::between (DSP::LongTermSpectrum::analyse (track, sampleRate), spectrum, amount);
}

DSP::MatchCurve ReferenceMatch::curveFor (const IProcessor& track, const DSP::LongTermSpectrum& trackSpectrum,
                                          const ControlValues& controls, std::optional<float> targetLufs, float amount) const
{
    // With no samples loaded there is no master to estimate, so the track's own spectrum is
    // compared instead.
    if (track.sourceBuffer == nullptr)
        return DSP::MatchCurve::between (trackSpectrum, spectrum, amount);
    // Holds a reference to the track's samples, so the processor has to stay loaded until
    // correction() returns.
    const MatchedMaster::Track t { *track.sourceBuffer, track.sourceSampleRate, track.nearPeakLevel.load(),
                                   track.normaliseGain.load(), trackSpectrum };
    return MatchedMaster::correction (t, controls, targetLufs, spectrum, amount);
}

juce::var ReferenceMatch::toVar (const DSP::MatchCurve& curve) const
{
    const auto rounded = [] (double v) { return std::round (v * 100.0) / 100.0; };
    // The juce::var made at the end takes ownership of this reference-counted object.
    auto* o = new juce::DynamicObject();
    o->setProperty ("amount", rounded (curve.amount));
    o->setProperty ("referenceLufs", rounded (integratedLufs));
    o->setProperty ("targetLufs", rounded (targetLufs));
    juce::Array<juce::var> bands;
    for (int k = 0; k < DSP::MatchCurve::numBands; ++k)
    {
        auto* b = new juce::DynamicObject();
        b->setProperty ("hz", rounded (DSP::LongTermSpectrum::bandCentreHz (k)));
        // What the master gets: the curve times the amount.
        b->setProperty ("db", rounded (curve.amount * curve.bandDb[(size_t) k]));
        bands.add (juce::var (b));
    }
    o->setProperty ("correction", bands);
    return juce::var (o);
}
