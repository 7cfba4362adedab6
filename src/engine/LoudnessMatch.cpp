/*
 * Turns loudness figures into a gain for the side being heard, and gathers such figures from live
 * audio. The static trimDb compares the figures and yields decibels, which apply converts to a
 * linear factor and approaches sample by sample, keeping its ramp position between blocks.
 * Separately, the two live measuring calls feed one meter each and publish the results through
 * atomics that other threads can read. A restart request is also an atomic flag, so the meters are
 * reset on the thread that feeds them.
 */
#include "engine/LoudnessMatch.h"

#include <algorithm>
#include <cmath>

LoudnessMatch::LoudnessMatch()
    : sourceMeter (std::make_unique<DSP::LoudnessMeter>()), masterMeter (std::make_unique<DSP::LoudnessMeter>())
{
    prepare (44100.0);
}

LoudnessMatch::~LoudnessMatch() = default;

void LoudnessMatch::prepare (double sampleRate)
{
    // A rate of zero or less keeps the previous ramp length and meter setup, which exist because
    // the constructor prepares at 44100.
    if (sampleRate <= 0.0)
        return;
    // At 44100 Hz this gives 882 samples; the minimum of 1 keeps the division in apply valid.
    rampSamples = std::max (1, (int) std::lround (sampleRate * rampSeconds));
    sourceMeter->prepare (sampleRate, 0);
    masterMeter->prepare (sampleRate, 0);
    liveSource.store (unknown);
    liveMaster.store (unknown);
}

float LoudnessMatch::trimDb (float sourceLufs, float masterLufs, bool forMaster) noexcept
{
    return trimDb (sourceLufs, masterLufs, unknown, forMaster ? Heard::master : Heard::source);
}

float LoudnessMatch::trimDb (float sourceLufs, float masterLufs, float referenceLufs, Heard heard) noexcept
{
    // Gated loudness lives above -70 LUFS; anything lower is no measurement.
    const auto known = [] (float lufs) { return lufs > -70.0f; };
    // The comparison in known is also false for NaN, so a NaN figure counts as unknown.
    const float own = heard == Heard::source ? sourceLufs : heard == Heard::master ? masterLufs : referenceLufs;
    if (! known (own))
        return 0.0f;
    float quietest = own;
    for (const float other : { sourceLufs, masterLufs, referenceLufs })
        if (known (other))
            quietest = std::min (quietest, other);
    // With source -14 and master -7.2, the master gets -14 - (-7.2) = -6.8 dB and the source gets
    // 0.
    return quietest - own;
}

juce::String LoudnessMatch::describe (float sourceLufs, float masterLufs)
{
    if (! (sourceLufs > -70.0f) || ! (masterLufs > -70.0f))
        return {};
    const float a = trimDb (sourceLufs, masterLufs, false);
    const float b = trimDb (sourceLufs, masterLufs, true);
    // At least one of the two trims is 0, so the smaller one belongs to the louder side.
    const float trim = std::min (a, b);
    if (trim > -0.05f)
        return "A/B level";
    return juce::String (b < a ? "B " : "A ") + juce::String (trim, 1) + " dB";
}

void LoudnessMatch::apply (float* const* channels, int numChannels, int numSamples, bool hearingMaster,
                           float sourceLufs, float masterLufs) noexcept
{
    apply (channels, numChannels, numSamples, hearingMaster ? Heard::master : Heard::source, sourceLufs, masterLufs);
}

void LoudnessMatch::apply (float* const* channels, int numChannels, int numSamples, Heard heard,
                           float sourceLufs, float masterLufs) noexcept
{
    if (channels == nullptr || numSamples <= 0)
        return;

    // Switching off gives a 0 dB target, so the gain ramps back to 1 instead of jumping.
    const float trim = enabled.load() ? trimDb (sourceLufs, masterLufs, referenceLufs.load(), heard) : 0.0f;
    const float target = std::pow (10.0f, trim / 20.0f);
    // The step is worked out only when the target changes; recomputing it every block would shrink
    // it as the gain gets closer.
    if (target != rampTarget)
    {
        // A new trim: the whole way from where we are takes one ramp.
        rampTarget = target;
        rampStep = (target - gain) / (float) rampSamples;
    }

    // Exact comparison works because the ramp below ends by assigning rampTarget itself.
    if (gain == rampTarget)
    {
        if (gain != 1.0f)
            for (int c = 0; c < numChannels; ++c)
                if (channels[c] != nullptr)
                    juce::FloatVectorOperations::multiply (channels[c], gain, numSamples);
        return;
    }

    float g = gain;
    for (int i = 0; i < numSamples; ++i)
    {
        g += rampStep;
        // Rounding can carry the sum past the target, so it is pinned there once reached.
        if ((rampStep > 0.0f && g >= rampTarget) || (rampStep < 0.0f && g <= rampTarget) || rampStep == 0.0f)
            g = rampTarget;
        for (int c = 0; c < numChannels; ++c)
            if (channels[c] != nullptr)
                channels[c][i] *= g;
    }
    gain = g;
}

void LoudnessMatch::measureLiveSource (float* const* channels, int numChannels, int numSamples) noexcept
{
    restartIfAsked();
    measure (*sourceMeter, liveSource, channels, numChannels, numSamples);
}

void LoudnessMatch::measureLiveMaster (float* const* channels, int numChannels, int numSamples) noexcept
{
    restartIfAsked();
    measure (*masterMeter, liveMaster, channels, numChannels, numSamples);
}

void LoudnessMatch::measure (DSP::LoudnessMeter& meter, std::atomic<float>& figure, float* const* channels,
                             int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;
    // A mono device is heard as one channel on both ears, as the offline figures count it.
    float* pair[2] = { channels[0], channels[std::min (1, numChannels - 1)] };
    if (pair[0] == nullptr || pair[1] == nullptr)
        return;
    // Refers to the device's channels: no copy, no allocation.
    const juce::AudioBuffer<float> block (pair, 2, numSamples);
    meter.process (block);
    figure.store (meter.integrated);
}

void LoudnessMatch::restartIfAsked() noexcept
{
    // The exchange clears the request, so whichever measuring call comes first resets both meters
    // and the other carries on.
    if (restartPending.exchange (false))
    {
        sourceMeter->reset();
        masterMeter->reset();
        liveSource.store (unknown);
        liveMaster.store (unknown);
    }
}
