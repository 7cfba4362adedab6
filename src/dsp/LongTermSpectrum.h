#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace DSP
{
// The long-term tonal balance of a track: its mid and side power in third-octave bands, averaged
// over the frames a loudness meter would count. Each frame adds its power spectrum, so louder
// frames weigh in as they do in integrated loudness; frames under -70 LUFS or 10 LU below the
// loudness of the rest (K-weighted, as BS.1770 gates its blocks) add nothing. Levels are power
// densities, so tracks at different rates compare band by band.
struct LongTermSpectrum
{
    static constexpr int numBands = 31;
    // Band k is centred on 1 kHz * 2^((k - 17) / 3): 19.7 Hz to 20.2 kHz.
    static double bandCentreHz (int band) noexcept;

    std::array<float, numBands> midDb {};
    std::array<float, numBands> sideDb {};
    double sampleRate = 0.0;
    int framesCounted = 0;

    // Mid and side together (the mean power of the two channels).
    float totalDb (int band) const noexcept;
    // Whether band k holds content of this track: under 0.45 of the rate and within 60 dB of its
    // loudest band.
    bool measured (int band) const noexcept;
    bool empty() const noexcept { return framesCounted == 0; }

    // This track as a process that took `before` to `after` would leave it: each band moved by
    // the process's change of that band's total (unmoved where either lacks it). Estimates the
    // whole of a master from a part of it.
    LongTermSpectrum movedBy (const LongTermSpectrum& before, const LongTermSpectrum& after) const;

    // One or two channels (a mono track is all mid). Allocates: not for the audio thread.
    static LongTermSpectrum analyse (const juce::AudioBuffer<float>& buffer, double sampleRate);
};
}
