/*
 * Applies per-sample work to whole buffers: limiting with a gain, finding a peak, and a gain that
 * reports non-finite results. With SSE2 the two writing loops take four samples per step and a
 * plain loop finishes the last zero to three; without it the plain loop does everything.
 */
#include "processor/SampleLoops.h"

#include "dsp/LargestMagnitude.h"
#include "processor/MasteringChain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace SampleLoops
{
void normalise (float* x, int n, float level, float gain) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max()), sign = _mm_set1_ps (-0.0f);
    const __m128 up = _mm_set1_ps (level), down = _mm_set1_ps (-level), g = _mm_set1_ps (gain);
    for (; i + 4 <= n; i += 4)
    {
        __m128 v = _mm_loadu_ps (x + i);
        // Clearing the sign bit gives the magnitude. A NaN compares false and an infinity exceeds
        // the largest float, so both become zero before the limiting.
        v = _mm_and_ps (v, _mm_cmple_ps (_mm_andnot_ps (sign, v), largest));
        // std::min (v, level) and std::max (v, -level), chosen by the sign as the one-sample form does.
        const __m128 positive = _mm_cmpgt_ps (v, _mm_setzero_ps());
        v = _mm_or_ps (_mm_and_ps (positive, _mm_min_ps (up, v)), _mm_andnot_ps (positive, _mm_max_ps (down, v)));
        _mm_storeu_ps (x + i, _mm_mul_ps (v, g));
    }
#endif
    for (; i < n; ++i)
        x[i] = MasteringChain::normalise (x[i], level, gain);
}

float peak (const float* x, int n, float from) noexcept
{
    return std::max (from, DSP::largestMagnitude (x, n));
}

bool scaleFinite (float* x, int n, float gain) noexcept
{
    int i = 0;
    bool finite = true;
#if defined(__SSE2__)
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max()), sign = _mm_set1_ps (-0.0f);
    const __m128 g = _mm_set1_ps (gain);
    __m128 ok = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_mul_ps (g, _mm_loadu_ps (x + i));
        // One bad product clears its lane for good, while the scaling still runs to the end of the
        // buffer.
        ok = _mm_and_ps (ok, _mm_cmple_ps (_mm_andnot_ps (sign, v), largest));
        _mm_storeu_ps (x + i, v);
    }
    // With n below 4 no vector step ran, ok is still all ones and finite stays true.
    finite = _mm_movemask_ps (ok) == 0xf;
#endif
    for (; i < n; ++i)
    {
        x[i] = gain * x[i];
        finite = finite && std::isfinite (x[i]);
    }
    return finite;
}
}
