#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace DSP
{
// Branch-free logarithm and power for the dynamics' gain curves. Both are accurate to a few
// units in the last place of a float, so a gain computed with them differs from one computed
// with the C library by far less than the chain's noise floor; they inline into loops the
// compiler can vectorise, which the library calls cannot.

// 20 * log10 (x) for normal positive x.
inline float fastDecibels (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    int exponent = (int) ((bits >> 23) & 0xff) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy (&m, &bits, sizeof m);
    // Mantissa in [sqrt(1/2), sqrt(2)) keeps the series argument below 0.172.
    const bool high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    exponent += high ? 1 : 0;

    const float z = (m - 1.0f) / (m + 1.0f);
    const float z2 = z * z;
    // ln m = 2 atanh z
    const float series = 1.0f + z2 * (1.0f / 3.0f + z2 * (1.0f / 5.0f + z2 * (1.0f / 7.0f + z2 * (1.0f / 9.0f))));
    const float lnM = 2.0f * z * series;
    // 20 log10 2 and 20 / ln 10
    return (float) exponent * 6.0205999132796239f + lnM * 8.6858896380650366f;
}

// 10^y in double precision, for |y| well inside the range of a double.
inline double fastPow10 (double y) noexcept
{
    const double t = y * 3.3219280948873623; // log2 10
    const double n = (double) (std::int64_t) (t + (t >= 0.0 ? 0.5 : -0.5));
    const double f = (t - n) * 0.69314718055994531; // |f| <= ln2 / 2
    // e^f to degree 10: relative error below 1e-13.
    double p = 1.0 / 3628800.0;
    p = p * f + 1.0 / 362880.0;
    p = p * f + 1.0 / 40320.0;
    p = p * f + 1.0 / 5040.0;
    p = p * f + 1.0 / 720.0;
    p = p * f + 1.0 / 120.0;
    p = p * f + 1.0 / 24.0;
    p = p * f + 1.0 / 6.0;
    p = p * f + 0.5;
    p = p * f + 1.0;
    p = p * f + 1.0;
    const std::int64_t scaleBits = ((std::int64_t) n + 1023) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    return p * scale;
}

#if defined(__SSE2__)
// The same, four and two lanes at a time: each lane gives the one-value function's bits.
inline __m128 fastDecibels (__m128 x) noexcept
{
    const __m128i bits = _mm_castps_si128 (x);
    __m128i exponent = _mm_sub_epi32 (_mm_and_si128 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (0xff)), _mm_set1_epi32 (127));
    __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
    const __m128 high = _mm_cmpgt_ps (m, _mm_set1_ps (1.41421356f));
    m = _mm_or_ps (_mm_and_ps (high, _mm_mul_ps (m, _mm_set1_ps (0.5f))), _mm_andnot_ps (high, m));
    exponent = _mm_sub_epi32 (exponent, _mm_castps_si128 (high)); // high lanes are -1
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 z = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
    const __m128 z2 = _mm_mul_ps (z, z);
    __m128 series = _mm_add_ps (_mm_set1_ps (1.0f / 7.0f), _mm_mul_ps (z2, _mm_set1_ps (1.0f / 9.0f)));
    series = _mm_add_ps (_mm_set1_ps (1.0f / 5.0f), _mm_mul_ps (z2, series));
    series = _mm_add_ps (_mm_set1_ps (1.0f / 3.0f), _mm_mul_ps (z2, series));
    series = _mm_add_ps (one, _mm_mul_ps (z2, series));
    const __m128 lnM = _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (2.0f), z), series);
    return _mm_add_ps (_mm_mul_ps (_mm_cvtepi32_ps (exponent), _mm_set1_ps (6.0205999132796239f)),
                       _mm_mul_ps (lnM, _mm_set1_ps (8.6858896380650366f)));
}

// For |y| below about 600, where the power is a normal double (the gains never come near it).
inline __m128d fastPow10 (__m128d y) noexcept
{
    const __m128d t = _mm_mul_pd (y, _mm_set1_pd (3.3219280948873623));
    const __m128d halfAway = _mm_or_pd (_mm_and_pd (t, _mm_set1_pd (-0.0)), _mm_set1_pd (0.5));
    // t >= 0 takes +0.5 and t < 0 takes -0.5; -0 (which takes +0.5 above) truncates to 0 either way.
    const __m128i whole = _mm_cvttpd_epi32 (_mm_add_pd (t, halfAway));
    const __m128d n = _mm_cvtepi32_pd (whole);
    const __m128d f = _mm_mul_pd (_mm_sub_pd (t, n), _mm_set1_pd (0.69314718055994531));
    __m128d p = _mm_set1_pd (1.0 / 3628800.0);
    for (const double c : { 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0 })
        p = _mm_add_pd (_mm_mul_pd (p, f), _mm_set1_pd (c));
    const __m128i biased = _mm_add_epi32 (whole, _mm_set1_epi32 (1023));
    const __m128i scaleBits = _mm_slli_epi64 (_mm_unpacklo_epi32 (biased, _mm_setzero_si128()), 52);
    return _mm_mul_pd (p, _mm_castsi128_pd (scaleBits));
}
#endif
}
