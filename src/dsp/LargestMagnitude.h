#pragma once

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace DSP
{
// The largest magnitude of n samples, four at a time where the machine has the vectors; 0 for
// none. Samples that are not numbers are passed over. Short runs (a few dozen samples) take it
// faster than a library call's set-up allows.
inline float largestMagnitude (const float* x, int n) noexcept
{
    int i = 0;
    float m = 0.0f;
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps (-0.0f);
    __m128 p = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
        p = _mm_max_ps (_mm_andnot_ps (sign, _mm_loadu_ps (x + i)), p);
    alignas (16) float lane[4];
    _mm_store_ps (lane, p);
    m = std::max ({ lane[0], lane[1], lane[2], lane[3] });
#endif
    for (; i < n; ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}
}
