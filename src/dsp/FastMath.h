#pragma once

#include <cstdint>
#include <cstring>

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
}
