/*
 * Runs three FIR filters over a stereo pair in the time domain. prepare sizes the arrays and must
 * come first; setFilters spreads each tap over four lanes, and process cuts the input into pieces
 * for processPiece. The shared state is frames: taps - 1 past frames at the front, then the
 * current piece, then a spare frame. Each piece ends by moving its newest frames to the front,
 * where the next piece, in this call or a later one, finds its past.
 */
#include "dsp/GroupFir.h"

#include <algorithm>
#include <xmmintrin.h>

namespace DSP
{
void GroupFir::prepare (int newTaps, int newMaxBlock)
{
    taps = newTaps;
    maxBlock = newMaxBlock;
    coefficients.assign ((size_t) (numFilters * taps * 4), 0.0f);
    frames.assign ((size_t) (2 * (taps - 1 + maxBlock + 1)), 0.0f);
}

void GroupFir::setFilters (const std::array<std::vector<float>, numFilters>& kernels) noexcept
{
    for (int f = 0; f < numFilters; ++f)
        for (int d = 0; d < taps; ++d)
        {
            // A kernel shorter than taps is padded with zeros and a longer one is cut, so no tap
            // of an earlier design survives.
            const float k = d < (int) kernels[(size_t) f].size() ? kernels[(size_t) f][(size_t) d] : 0.0f;
            std::fill_n (coefficients.begin() + (f * taps + d) * 4, 4, k);
        }
}

void GroupFir::reset() noexcept
{
    std::fill (frames.begin(), frames.end(), 0.0f);
}

void GroupFir::takeHistoryFrom (const GroupFir& other) noexcept
{
    // The two layouts match only with equal taps; then the past frames land where this filter
    // reads its own.
    std::copy_n (other.frames.begin(), std::min (frames.size(), other.frames.size()), frames.begin());
}

bool GroupFir::historyIsClear() const noexcept
{
    return std::all_of (frames.begin(), frames.end(), [] (float x) { return x == 0.0f; });
}

void GroupFir::process (const float* left, const float* right, int n, float* const* outLeft, float* const* outRight) noexcept
{
    for (int offset = 0; offset < n; offset += maxBlock)
    {
        // With maxBlock 512 and n 1200 the pieces are 512, 512 and 176.
        const int m = std::min (maxBlock, n - offset);
        float* l[numFilters];
        float* r[numFilters];
        for (int f = 0; f < numFilters; ++f)
        {
            l[f] = outLeft[f] + offset;
            r[f] = outRight[f] + offset;
        }
        processPiece (left + offset, right + offset, m, l, r);
    }
}

void GroupFir::processPiece (const float* left, const float* right, int n, float* const* outLeft, float* const* outRight) noexcept
{
    const int past = taps - 1;
    float* h = frames.data();
    for (int i = 0; i < n; ++i)
    {
        h[2 * (past + i)] = left[i];
        h[2 * (past + i) + 1] = right[i];
    }
    // An odd block computes one frame past its end from the spare slot; it is not kept.
    h[2 * (past + n)] = h[2 * (past + n) + 1] = 0.0f;

    const float* k0 = coefficients.data();
    const float* k1 = k0 + taps * 4;
    const float* k2 = k1 + taps * 4;
    for (int i = 0; i < n; i += 2)
    {
        // Frames i and i + 1; tap d reads the frames d samples before them.
        const float* newest = h + 2 * (past + i);
        __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps();
        for (int d = 0; d < taps; ++d)
        {
            // Loads frames i - d and i + 1 - d, left and right of each; at i = 0 and d = taps - 1
            // the load starts at h itself.
            const __m128 x = _mm_loadu_ps (newest - 2 * d);
            s0 = _mm_add_ps (s0, _mm_mul_ps (x, _mm_load_ps (k0 + 4 * d)));
            s1 = _mm_add_ps (s1, _mm_mul_ps (x, _mm_load_ps (k1 + 4 * d)));
            s2 = _mm_add_ps (s2, _mm_mul_ps (x, _mm_load_ps (k2 + 4 * d)));
        }
        alignas (16) float lanes[3][4];
        _mm_store_ps (lanes[0], s0);
        _mm_store_ps (lanes[1], s1);
        _mm_store_ps (lanes[2], s2);
        for (int f = 0; f < numFilters; ++f)
        {
            outLeft[f][i] = lanes[f][0];
            outRight[f][i] = lanes[f][1];
            if (i + 1 < n)
            {
                outLeft[f][i + 1] = lanes[f][2];
                outRight[f][i + 1] = lanes[f][3];
            }
        }
    }

    // The destination lies before the source, so this forward copy is right even where they
    // overlap, as with pieces shorter than taps - 1.
    std::copy (h + 2 * n, h + 2 * (n + past), h);
}
}
