/*
 * Computes the five coefficients of a second-order section from type, frequency, q and gainDb, by
 * the bilinear transform with a tangent-warped corner. Each case scales by the inverse of its
 * constant denominator term, so the leading feedback coefficient is 1, which process() takes for
 * granted when it subtracts b1 and b2. The types with a gain have one branch for boost and one for
 * cut, and the two undo each other.
 */
#include "dsp/Biquad.h"

#include <cmath>

namespace DSP
{

void Biquad::calculateCoefficients()
{
    // A corner at or above Nyquist (a 5 kHz shelf at 8 kHz) would make the filter unstable: it
    // passes the signal unchanged instead.
    if (! (frequency < 0.5))
    {
        // A frequency that is not a number also fails the test above and ends here. Whatever z1
        // and z2 still hold comes out over the next two samples; after that the output equals the
        // input.
        a0 = 1.0;
        a1 = a2 = b1 = b2 = 0.0;
        return;
    }
    constexpr double pi = 3.141592653589793238;
    // The sign of gainDb is dropped here and only picks the branch below, so V is at least 1: +6
    // dB and -6 dB both give about 1.995.
    const double V = std::pow (10.0, std::fabs (gainDb) / 20.0);
    const double K = std::tan (pi * frequency);
    const double KK = K * K;
    const double sqrt2 = std::sqrt (2.0);
    const double sqrt2V = std::sqrt (2.0 * V);
    double norm;

    switch (type)
    {
        case lowPass:
            // K / q needs a nonzero q; only the shelves ignore q. With frequency 0.25 (K = 1) and
            // q 0.707, norm is about 0.293, giving a0 0.293, a1 0.586, b1 0 and b2 0.172, a gain
            // of 1 at DC.
            norm = 1.0 / (1.0 + K / q + KK);
            a0 = KK * norm;
            a1 = 2.0 * a0;
            a2 = a0;
            b1 = 2.0 * (KK - 1.0) * norm;
            b2 = (1.0 - K / q + KK) * norm;
            break;

        case highPass:
            norm = 1.0 / (1.0 + K / q + KK);
            a0 = norm;
            a1 = -2.0 * a0;
            a2 = a0;
            b1 = 2.0 * (KK - 1.0) * norm;
            b2 = (1.0 - K / q + KK) * norm;
            break;

        case bandPass:
            norm = 1.0 / (1.0 + K / q + KK);
            a0 = K / q * norm;
            a1 = 0.0;
            a2 = -a0;
            b1 = 2.0 * (KK - 1.0) * norm;
            b2 = (1.0 - K / q + KK) * norm;
            break;

        case notch:
            norm = 1.0 / (1.0 + K / q + KK);
            a0 = (1.0 + KK) * norm;
            a1 = 2.0 * (KK - 1.0) * norm;
            a2 = a0;
            b1 = a1;
            b2 = (1.0 - K / q + KK) * norm;
            break;

        case peak:
            if (gainDb >= 0.0)
            {
                norm = 1.0 / (1.0 + K / q + KK);
                a0 = (1.0 + V * K / q + KK) * norm;
                a1 = 2.0 * (KK - 1.0) * norm;
                a2 = (1.0 - V * K / q + KK) * norm;
                b1 = a1;
                b2 = (1.0 - K / q + KK) * norm;
            }
            else
            {
                // The boost's numerator and denominator swapped, so a cut cancels a boost of the
                // same size exactly, apart from rounding.
                norm = 1.0 / (1.0 + V * K / q + KK);
                a0 = (1.0 + K / q + KK) * norm;
                a1 = 2.0 * (KK - 1.0) * norm;
                a2 = (1.0 - K / q + KK) * norm;
                b1 = a1;
                b2 = (1.0 - V * K / q + KK) * norm;
            }
            break;

        case lowShelf:
            if (gainDb >= 0.0)
            {
                norm = 1.0 / (1.0 + sqrt2 * K + KK);
                // Gain is V at DC and 1 at Nyquist; the high shelf below has them the other way
                // round.
                a0 = (1.0 + sqrt2V * K + V * KK) * norm;
                a1 = 2.0 * (V * KK - 1.0) * norm;
                a2 = (1.0 - sqrt2V * K + V * KK) * norm;
                b1 = 2.0 * (KK - 1.0) * norm;
                b2 = (1.0 - sqrt2 * K + KK) * norm;
            }
            else
            {
                norm = 1.0 / (1.0 + sqrt2V * K + V * KK);
                a0 = (1.0 + sqrt2 * K + KK) * norm;
                a1 = 2.0 * (KK - 1.0) * norm;
                a2 = (1.0 - sqrt2 * K + KK) * norm;
                b1 = 2.0 * (V * KK - 1.0) * norm;
                b2 = (1.0 - sqrt2V * K + V * KK) * norm;
            }
            break;

        case highShelf:
            if (gainDb >= 0.0)
            {
                norm = 1.0 / (1.0 + sqrt2 * K + KK);
                a0 = (V + sqrt2V * K + KK) * norm;
                a1 = 2.0 * (KK - V) * norm;
                a2 = (V - sqrt2V * K + KK) * norm;
                b1 = 2.0 * (KK - 1.0) * norm;
                b2 = (1.0 - sqrt2 * K + KK) * norm;
            }
            else
            {
                norm = 1.0 / (V + sqrt2V * K + KK);
                a0 = (1.0 + sqrt2 * K + KK) * norm;
                a1 = 2.0 * (KK - 1.0) * norm;
                a2 = (1.0 - sqrt2 * K + KK) * norm;
                b1 = 2.0 * (KK - V) * norm;
                b2 = (V - sqrt2V * K + KK) * norm;
            }
            break;

        default:
            // An unknown type keeps the coefficients of the previous call.
            break;
    }
}

} // namespace DSP
