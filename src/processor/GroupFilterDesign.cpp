/*
 * Designs the three group kernels as weighted sums of bands and can fold a matching correction
 * into them. Each band is the difference of two neighbouring low-passes, so the band gains end up
 * inside the kernels and cost nothing at run time. applyMatchCurve works on finished kernels and
 * keeps their length and delay.
 */
#include "processor/GroupFilterDesign.h"

#include "dsp/FIRFilter.h"
#include "dsp/RealFft.h"

#include <cmath>

// bandGains needs at least one entry per split, as band k starts at split k.
std::array<std::vector<float>, 3> designGroupFilters (int taps, double sampleRate, const std::vector<double>& splits,
                                                      const std::vector<float>& bandGains)
{
    const int numSplits = (int) splits.size();
    std::vector<std::vector<float>> lowPasses ((size_t) numSplits);
    DSP::FIRFilter<float> design;
    for (int k = 0; k < numSplits; ++k)
    {
        design.designLowPass (taps, sampleRate, splits[(size_t) k]);
        lowPasses[(size_t) k] = design.coefficients;
    }

    // Bands 0 to 2 are low, 3 to 6 mid, the rest high.
    auto groupOf = [] (int band) { return band < 3 ? 0 : (band < 7 ? 1 : 2); };
    std::array<std::vector<double>, 3> sums;
    for (auto& s : sums)
        s.assign ((size_t) taps, 0.0);

    for (int band = 0; band < numSplits; ++band)
    {
        const double gain = bandGains[(size_t) band];
        auto& sum = sums[(size_t) groupOf (band)];
        const auto& lower = lowPasses[(size_t) band];
        // Tap l of a designed filter weights the input of taps - 1 - l samples ago.
        for (int d = 0; d < taps; ++d)
        {
            // The top band subtracts from a pure delay of taps / 2, the low-passes' own delay.
            // With all gains at 1 the bands telescope to that delay minus the first low-pass.
            const double upper = band + 1 < numSplits ? (double) lowPasses[(size_t) band + 1][(size_t) (taps - 1 - d)]
                                                      : (d == taps / 2 ? 1.0 : 0.0);
            sum[(size_t) d] += gain * (upper - (double) lower[(size_t) (taps - 1 - d)]);
        }
    }

    std::array<std::vector<float>, 3> kernels;
    for (int g = 0; g < 3; ++g)
        kernels[(size_t) g].assign (sums[(size_t) g].begin(), sums[(size_t) g].end());
    return kernels;
}

void applyMatchCurve (std::array<std::vector<float>, 3>& kernels, const DSP::MatchCurve& curve, double sampleRate)
{
    if (! curve.active())
        return;
    // The length is taken from the first kernel, so all three must be equally long.
    const int taps = (int) kernels[0].size();
    const int half = taps / 2;
    int size = 4096;
    while (size < 4 * taps)
        size *= 2;

    // The correction's impulse response, even about 0, from its response sampled on the grid.
    DSP::RealFft fft (size);
    for (int b = 0; b <= size / 2; ++b)
        fft.spectrum()[b] = (float) std::pow (10.0, curve.gainDbAt (b * sampleRate / size) / 20.0);
    fft.inverse();
    std::vector<double> response ((size_t) (2 * half + 1));
    for (int j = -half; j <= half; ++j)
    {
        // The window is 1 at the centre and nearly 0 at both ends, which fades out the cut-off
        // response. Negative times sit at the end of the FFT buffer: j = -1 reads index size - 1.
        const double window = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * j / (half + 1));
        response[(size_t) (j + half)] = window * fft.time()[(j + size) % size] / size;
    }

    for (auto& kernel : kernels)
    {
        // Each output needs several original taps, so the kernel is read from a copy while it is
        // overwritten.
        const auto in = kernel;
        for (int d = 0; d < taps; ++d)
        {
            double sum = 0.0;
            // The bounds keep d - j within 0 to taps - 1; for 512 taps and d = 0, j runs from -256
            // to 0.
            for (int j = std::max (-half, d - taps + 1); j <= std::min (half, d); ++j)
                sum += response[(size_t) (j + half)] * in[(size_t) (d - j)];
            kernel[(size_t) d] = (float) sum;
        }
    }
}
