#pragma once

#include "dsp/IDSP.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace DSP
{

// Linear-phase low-pass FIR: the ideal response truncated to numTaps with a rectangular window.
// T is float, or juce::dsp::SIMDRegister<float> to run four filters (one per lane) in one pass.
// The lanes never mix, so lane k of the vector filter gives bit for bit what the float filter
// with lane k's taps gives. Since C++17 std::vector allocates with alignof(T), so the vector
// variant's storage is aligned for register loads.
template <typename T>
class FIRFilter : public IDSP
{
public:
    FIRFilter()
    {
        coefficients.reserve (1024);
        history.reserve (1024);
    }

    // Clears the history and the taps. The mask only follows power-of-two lengths; the history is
    // kept at least mask + 1 long so that a masked index can never leave it.
    void reset() override
    {
        for (int size = 2; size <= 4096; size *= 2)
            if (numTaps == size)
                mask = numTaps - 1;

        position = 0;
        const auto taps = (size_t) std::max (0, numTaps);
        coefficients.assign (taps, T (0.0f));
        history.assign (std::max (taps, (size_t) mask + 1), T (0.0f));
    }

    void designLowPass (int newNumTaps, double newSampleRate, double newCutoff)
    {
        cutoff = newCutoff;
        sampleRate = newSampleRate;
        normalisedCutoff = cutoff * juce::MathConstants<double>::pi / (sampleRate * 0.5);
        numTaps = newNumTaps;
        this->reset();

        // At low rates a band edge can lie at or above Nyquist: the filter then passes
        // everything, delayed by half its length as the chain's dry path is, so that the band
        // above it, dry minus this, is empty rather than an alias.
        if (cutoff >= sampleRate * 0.5 && numTaps >= 2)
        {
            coefficients[(size_t) (numTaps / 2 - 1)] = T (1.0f);
            return;
        }

        for (int i = 0; i < numTaps; ++i)
        {
            const double m = i - (numTaps - 1) * 0.5;
            const double h = m != 0.0 ? std::sin (normalisedCutoff * m) / (m * juce::MathConstants<double>::pi)
                                      : normalisedCutoff / juce::MathConstants<double>::pi;
            coefficients[(size_t) i] = T ((float) h);
        }
    }

    // [audio thread] Tap l multiplies the input from numTaps - 1 - l samples ago; the sum runs in
    // tap order from zero so that every build and both variants round alike.
    inline T processSample (T x) noexcept
    {
        T* const h = history.data();
        const T* const c = coefficients.data();

        h[position] = x;
        position = (position + 1) & mask;

        T y (0.0f);
        for (int l = 0; l < numTaps; ++l)
            y = y + h[(position + l) & mask] * c[l];

        return y;
    }

    double sampleRate = 44100.0;
    double cutoff = 0.0;
    double normalisedCutoff = 0.0;
    std::vector<T> coefficients;
    std::vector<T> history;
    int mask = 0;
    int position = 0;
    int numTaps = 512;
};

} // namespace DSP
