#include "processor/GroupFilterDesign.h"

#include "dsp/FIRFilter.h"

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
