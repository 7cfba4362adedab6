/*
 * Builds a Kaiser-windowed sinc of numPhases * numTapsPerPhase points and stores it with the
 * phases of one tap index side by side. Each phase is scaled on its own to unity gain at DC.
 */
#include "dsp/PolyphaseKernel.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace DSP
{

namespace
{
    // Zeroth-order modified Bessel function of the first kind, for the Kaiser window.
    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 50; ++k)
        {
            // Term k is ((x / 2)^k / k!)^2, built from the term before it, so no factorial is
            // computed.
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }
} // namespace

PolyphaseKernel::PolyphaseKernel (int numPhases, int numTapsPerPhase, double beta)
    : phases (std::max (1, numPhases)), tapsPerPhase (std::max (1, numTapsPerPhase))
{
    const int L = phases, K = tapsPerPhase, N = L * K, centre = N / 2;
    constexpr double pi = juce::MathConstants<double>::pi;
    const double halfSpan = centre / (double) L;

    std::vector<double> h ((size_t) N);
    for (int i = 0; i < N; ++i)
    {
        // Whole-sample distances are set exactly: sin (pi * t) would leave rounding residue there,
        // and the centre would divide 0 by 0.
        if ((i - centre) % L == 0)
        {
            h[(size_t) i] = i == centre ? 1.0 : 0.0;
            continue;
        }
        const double t = (i - centre) / (double) L;
        const double r = t / halfSpan;
        const double window = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
        h[(size_t) i] = std::sin (pi * t) / (pi * t) * window;
    }

    taps.assign ((size_t) N, 0.0f);
    for (int p = 0; p < L; ++p)
    {
        // Without this division a constant input would come out at slightly different levels from
        // phase to phase.
        double sum = 0.0;
        for (int k = 0; k < K; ++k)
            sum += h[(size_t) (k * L + p)];
        for (int k = 0; k < K; ++k)
            taps[(size_t) (k * L + p)] = (float) (h[(size_t) (k * L + p)] / sum);
    }
}

} // namespace DSP
