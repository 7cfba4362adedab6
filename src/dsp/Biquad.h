#pragma once

namespace DSP
{

enum BiquadType
{
    lowPass = 0,
    highPass = 1,
    bandPass = 2,
    notch = 3,
    peak = 4,
    lowShelf = 5,
    highShelf = 6
};

// Second-order section in double precision. Callers set frequency (as a fraction of the sample
// rate), q, gainDb and type, then call calculateCoefficients(); the state is left alone so that a
// coefficient change takes effect without a click.
struct Biquad
{
    void calculateCoefficients();

    // [audio thread] transposed direct form II.
    inline double process (double in) noexcept
    {
        const double out = in * a0 + z1;
        z1 = in * a1 + z2 - b1 * out;
        z2 = in * a2 - b2 * out;
        return out;
    }

    double frequency = 0.5;
    double q = 0.707;
    double gainDb = 0.0;
    int type = lowPass;
    double a0 = 1.0, a1 = 0.0, a2 = 0.0;
    double b1 = 0.0, b2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
};

} // namespace DSP
