#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace bench
{
// A made-up pop arrangement standing in for recorded music, none being on the machine: kick,
// snare and hi-hats with sharp transients, a bass line, a chord pad and a bright arpeggio, in
// stereo at 120 bpm. Tones are built from harmonics below 0.45 of the rate (no aliasing), the
// drums from noise; fixed seed, so the same piece at every run and, in musical terms, at every rate.
inline juce::AudioBuffer<float> makeMusicLikePiece (double rate, double seconds, unsigned seed = 2026)
{
    constexpr double pi = juce::MathConstants<double>::pi;
    const int n = (int) (rate * seconds);
    juce::AudioBuffer<float> out (2, n);
    out.clear();
    float* L = out.getWritePointer (0);
    float* R = out.getWritePointer (1);
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> white (-1.0, 1.0);

    const double beat = 0.5, bar = 4 * beat;
    const double roots[] = { 55.0, 43.65, 65.41, 49.0 }; // A, F, C, G
    const double chordSteps[4][3] = { { 0, 3, 7 }, { 0, 4, 7 }, { 0, 4, 7 }, { 0, 4, 7 } };
    auto band = [rate] (double f) { return f < 0.45 * rate; };
    auto note = [] (double root, double semitones) { return root * std::pow (2.0, semitones / 12.0); };

    double snareLow = 0.0, hatPrevious = 0.0, kickPhase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const int barIndex = (int) (t / bar) % 4;
        const double inBeat = std::fmod (t, beat), inBar = std::fmod (t, bar), inEighth = std::fmod (t, beat / 2);
        const int beatInBar = (int) (inBar / beat);
        const double root = roots[barIndex];
        double l = 0.0, r = 0.0;

        // Kick on 1 and 3: a falling sine with a click.
        if (beatInBar % 2 == 0)
        {
            kickPhase += 2 * pi * (45.0 + 110.0 * std::exp (-inBeat / 0.03)) / rate;
            const double k = 0.9 * std::exp (-inBeat / 0.25) * std::sin (kickPhase) + (inBeat < 0.002 ? 0.5 * white (random) : 0.0);
            l += k;
            r += k;
        }
        else
            kickPhase = 0.0;

        // Snare on 2 and 4: noise, its top softened, over a 190 Hz body.
        const double noise = white (random);
        snareLow += 0.35 * (noise - snareLow);
        if (beatInBar % 2 == 1)
        {
            const double s = std::exp (-inBeat / 0.12) * (0.45 * snareLow + 0.3 * noise) + 0.3 * std::exp (-inBeat / 0.06) * std::sin (2 * pi * 190.0 * inBeat);
            l += 0.9 * s;
            r += s;
        }

        // Hi-hats on every eighth: differentiated noise, short, panned right.
        const double hatNoise = white (random);
        const double hat = 0.35 * std::exp (-inEighth / 0.025) * (hatNoise - hatPrevious);
        hatPrevious = hatNoise;
        l += 0.6 * hat;
        r += hat;

        // Bass: a bright saw of eight harmonics, plucked each eighth.
        double bass = 0.0;
        for (int h = 1; h <= 8 && band (root * h); ++h)
            bass += std::sin (2 * pi * root * h * t) / h;
        bass *= 0.3 * (0.4 + 0.6 * std::exp (-inEighth / 0.15));
        l += bass;
        r += bass;

        // Pad: the bar's triad two octaves up, slightly detuned between the sides, soft saw.
        for (const double step : chordSteps[barIndex])
        {
            const double f = note (root * 4.0, step);
            for (int h = 1; h <= 12 && band (f * h * 1.003); ++h)
            {
                l += 0.05 * std::sin (2 * pi * f * h * t) / (h * h * 0.5 + 0.5);
                r += 0.05 * std::sin (2 * pi * f * h * 1.003 * t + 0.7) / (h * h * 0.5 + 0.5);
            }
        }

        // Arpeggio in sixteenths: a bright square-ish lead through the triad, three octaves up.
        const int sixteenth = (int) (t / (beat / 4));
        const double inSixteenth = std::fmod (t, beat / 4);
        const double f = note (root * 8.0, chordSteps[barIndex][sixteenth % 3] + (sixteenth % 4 == 3 ? 12.0 : 0.0));
        double lead = 0.0;
        for (int h = 1; h <= 31 && band (f * h); h += 2)
            lead += std::sin (2 * pi * f * h * t) / h;
        lead *= 0.12 * std::exp (-inSixteenth / 0.08);
        l += 1.1 * lead;
        r += 0.7 * lead;

        const double fade = std::min (1.0, std::min (t, seconds - t) / 0.05);
        L[i] = (float) (0.55 * fade * l);
        R[i] = (float) (0.55 * fade * r);
    }
    return out;
}
}
