#include "dsp/MatchCurve.h"

#include <algorithm>
#include <cmath>

namespace DSP
{
namespace
{
// One pass of a [1 2 1] / 4 smoother over the bands, the ends held.
void smooth (std::array<float, MatchCurve::numBands>& db)
{
    const auto in = db;
    for (int k = 0; k < MatchCurve::numBands; ++k)
    {
        const float below = in[(size_t) std::max (0, k - 1)];
        const float above = in[(size_t) std::min (MatchCurve::numBands - 1, k + 1)];
        db[(size_t) k] = 0.25f * below + 0.5f * in[(size_t) k] + 0.25f * above;
    }
}
}

bool MatchCurve::active() const noexcept
{
    return amount > 0.0f && std::any_of (bandDb.begin(), bandDb.end(), [] (float d) { return d != 0.0f; });
}

double MatchCurve::gainDbAt (double hz) const noexcept
{
    // Band k sits at k = 17 + 3 log2 (hz / 1 kHz); a raised-cosine step between neighbours keeps
    // the curve's slope continuous at the centres.
    const double position = 17.0 + 3.0 * std::log2 (std::max (hz, 1.0) / 1000.0);
    if (position <= 0.0)
        return amount * bandDb.front();
    if (position >= numBands - 1)
        return amount * bandDb.back();
    const int k = (int) position;
    const double t = position - k;
    const double blend = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * t);
    return amount * ((1.0 - blend) * bandDb[(size_t) k] + blend * bandDb[(size_t) k + 1]);
}

MatchCurve MatchCurve::plus (const MatchCurve& further) const
{
    MatchCurve sum = *this;
    for (int k = 0; k < numBands; ++k)
        sum.bandDb[(size_t) k] = std::clamp (bandDb[(size_t) k] + further.bandDb[(size_t) k], -limitDb, limitDb);
    smooth (sum.bandDb);
    return sum;
}

MatchCurve MatchCurve::between (const LongTermSpectrum& track, const LongTermSpectrum& reference, float amount)
{
    MatchCurve curve;
    curve.amount = std::clamp (amount, 0.0f, 1.0f);
    if (track.empty() || reference.empty())
        return curve;

    std::array<bool, numBands> known {};
    for (int k = 0; k < numBands; ++k)
        known[(size_t) k] = track.measured (k) && reference.measured (k);
    if (std::none_of (known.begin(), known.end(), [] (bool b) { return b; }))
        return curve;

    std::array<float, numBands> d {};
    for (int k = 0; k < numBands; ++k)
    {
        int nearest = -1;
        for (int distance = 0; nearest < 0; ++distance)
            for (const int j : { k - distance, k + distance })
                if (nearest < 0 && j >= 0 && j < numBands && known[(size_t) j])
                    nearest = j;
        d[(size_t) k] = reference.totalDb (nearest) - track.totalDb (nearest);
    }
    // The linear-phase filters are too short to shape the lowest bands apart from those above
    // (at 44.1 kHz, 512 taps resolve about 90 Hz), and a master's low cut sits there: those bands
    // follow the band above, or a correction there would pull the realised curve off in the bass.
    int lowestShaped = 0;
    while (LongTermSpectrum::bandCentreHz (lowestShaped) < lowestShapedHz)
        ++lowestShaped;
    for (int k = 0; k < lowestShaped; ++k)
        d[(size_t) k] = d[(size_t) lowestShaped];

    // The level difference is the loudness target's business: the mean over the bands that
    // carry most of the music's loudness goes.
    double sum = 0.0;
    int count = 0;
    for (int k = 0; k < numBands; ++k)
    {
        const double hz = LongTermSpectrum::bandCentreHz (k);
        if (known[(size_t) k] && hz >= 50.0 && hz <= 10000.0)
        {
            sum += d[(size_t) k];
            ++count;
        }
    }
    const float level = count > 0 ? (float) (sum / count) : d[(size_t) 17];
    for (auto& v : d)
        v -= level;

    smooth (d);
    smooth (d);
    for (auto& v : d)
        v = std::clamp (v, -limitDb, limitDb);
    smooth (d);
    curve.bandDb = d;
    return curve;
}
}
