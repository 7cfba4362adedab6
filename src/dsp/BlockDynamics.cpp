/*
 * Runs compressors and limiters over whole blocks, with the envelope followers of several channels
 * computed together in vectors. A block is cut into runs; in each one the undelayed input, or a
 * compressor's key, drives the envelopes, the levels become gains, and the gains multiply the
 * input after its look-ahead delay. Envelope value and delay position live in the Compressor or
 * Limiter objects: they are copied into locals for a run and must be written back after it, or the
 * next run would start from old state. Compressors can also be run in two steps, compressorGains()
 * and then compressorApply(), so that the gains can be used in between.
 */
#include "dsp/BlockDynamics.h"

#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace DSP
{
namespace
{
// Longest stretch handled at once, and the size of the stack buffers: a block of 600 goes as 256,
// 256 and 88. As a multiple of 4 it leaves the scalar tails to a block's last run.
constexpr int run = 256;

// Where unused lanes read.
alignas (16) const float silence[run] {};

// Envelope followers side by side, four to a vector. The step is the envelope's
// (value - s) * c + s, regrouped as value * c + (s - s * c) with c the attack coefficient when s
// is above the value and the release one otherwise; both candidates are computed and one is
// kept, so that only a multiply, an add and a select wait for the previous value. Every lane
// does the same float operations as one follower alone would.
template <int groups>
struct Envelopes
{
    static constexpr int lanes = 4 * groups;

    // Per lane: where samples are read and levels written, the factor on the samples, the envelope
    // carried between samples, and the two coefficients.
    const float* detect[lanes];
    float* levels[lanes];
    float scale[lanes], value[lanes], attack[lanes], release[lanes];
    // Unused lanes all write their levels here, over one another; nothing reads it.
    float spare[run];

    // Must come before the lanes in use are filled in, since it overwrites all of them. It points
    // levels at this object's own spare, so a copy of the object would still write into the
    // original.
    void clear() noexcept
    {
        for (int l = 0; l < lanes; ++l)
        {
            detect[l] = silence;
            levels[l] = spare;
            scale[l] = value[l] = attack[l] = release[l] = 0.0f;
        }
    }

    // s is the rectified sample. From value 0 with s = 1 and an attack of 0.9 the result is 0.1: a
    // coefficient near 1 moves slowly, 0 jumps straight to s.
    static inline float step (float value, float s, float attack, float release) noexcept
    {
        const float a = value * attack + (s - s * attack);
        const float r = value * release + (s - s * release);
        return s > value ? a : r;
    }

    // m <= run samples of every lane.
    void process (int m) noexcept
    {
        int i = 0;
#if defined(__SSE2__)
        // Clearing the sign bit is the vector form of std::abs.
        const __m128 signBit = _mm_set1_ps (-0.0f);
        __m128 v[groups], sc[groups], at[groups], re[groups];
        for (int g = 0; g < groups; ++g)
        {
            v[g] = _mm_loadu_ps (value + 4 * g);
            sc[g] = _mm_loadu_ps (scale + 4 * g);
            at[g] = _mm_loadu_ps (attack + 4 * g);
            re[g] = _mm_loadu_ps (release + 4 * g);
        }
        for (; i + 4 <= m; i += 4)
        {
            __m128 s[groups][4];
            for (int g = 0; g < groups; ++g)
            {
                for (int k = 0; k < 4; ++k)
                    s[g][k] = _mm_loadu_ps (detect[4 * g + k] + i);
                // Turns four samples of each lane into four vectors that each hold one instant of
                // all four lanes, because the recursion must go forward in time.
                _MM_TRANSPOSE4_PS (s[g][0], s[g][1], s[g][2], s[g][3]);
            }
            // Time is the outer loop: each sample needs the value before it, while the groups are
            // independent of one another and can overlap in the processor.
            for (int j = 0; j < 4; ++j)
                for (int g = 0; g < groups; ++g)
                {
                    const __m128 x = _mm_andnot_ps (signBit, _mm_mul_ps (s[g][j], sc[g]));
                    const __m128 a = _mm_add_ps (_mm_mul_ps (v[g], at[g]), _mm_sub_ps (x, _mm_mul_ps (x, at[g])));
                    const __m128 r = _mm_add_ps (_mm_mul_ps (v[g], re[g]), _mm_sub_ps (x, _mm_mul_ps (x, re[g])));
                    // False for a sample that is not a number, which then takes the release branch
                    // just as step() does.
                    const __m128 rising = _mm_cmpgt_ps (x, v[g]);
                    v[g] = _mm_or_ps (_mm_and_ps (rising, a), _mm_andnot_ps (rising, r));
                    s[g][j] = v[g];
                }
            for (int g = 0; g < groups; ++g)
            {
                // Back to one vector per lane, so that each lane's levels are stored in a row.
                _MM_TRANSPOSE4_PS (s[g][0], s[g][1], s[g][2], s[g][3]);
                for (int k = 0; k < 4; ++k)
                    _mm_storeu_ps (levels[4 * g + k] + i, s[g][k]);
            }
        }
        // The tail below goes on from value[], so the registers have to be stored first.
        for (int g = 0; g < groups; ++g)
            _mm_storeu_ps (value + 4 * g, v[g]);
#endif
        // The last m % 4 samples, or all of them without SSE2: for m = 10, eight are done above
        // and two here.
        for (; i < m; ++i)
            for (int l = 0; l < lanes; ++l)
            {
                const float x = std::abs (detect[l][i] * scale[l]);
                value[l] = step (value[l], x, attack[l], release[l]);
                levels[l][i] = value[l];
            }
    }
};

// The look-ahead delay's state in locals, so that stores to the output need not be assumed to
// change it.
struct Delay
{
    // A ring of length floats inside the owner's buffer. Samples go straight into that buffer, but
    // position is a copy, so whoever creates a Delay must store it back into writePosition
    // afterwards.
    float* buffer = nullptr;
    int position = 0, length = 0;

    template <typename Owner>
    explicit Delay (Owner& o) noexcept
        : buffer (o.delayBuffer.empty() ? nullptr : o.delayBuffer.data()), position (o.writePosition), length (o.lookaheadSamples)
    {
    }

    inline float push (float x) noexcept
    {
        // Without look-ahead the sample passes straight through and position stays as it is.
        if (length <= 0 || buffer == nullptr)
            return x;
        // The slot after the write position holds the oldest sample. With length 4 and position 0,
        // slot 1 is read, written three pushes earlier. The wraps test for equality only, so
        // position must start below length.
        int read = position + 1;
        if (read == length)
            read = 0;
        const float delayed = buffer[read];
        buffer[position] = x;
        if (++position == length)
            position = 0;
        return delayed;
    }

    // The delayed samples of in times gain, m of them.
    void run (const float* in, float gain, float* delayed, int m) noexcept
    {
        // The gain goes on before the sample is stored, so a change of it reaches the output only
        // with samples pushed from then on.
        for (int i = 0; i < m; ++i)
            delayed[i] = push (in[i] * gain);
    }
};

// The gain factors of one compressor's run from its levels.
void gainsFromLevels (const Compressor<float>& comp, const float* levels, float* gains, int m) noexcept
{
    // The share of the overshoot that is removed: ratio 4 gives 0.75, so with the threshold at -20
    // dB a level of -12 dB is turned down by 6 dB, a factor of about 0.5.
    const float fullSlope = (float) (1.0 - 1.0 / comp.ratio);
    const bool knee = comp.kneeWidthDb > 0.0f;
    int i = 0;
#if defined(__SSE2__)
    // Four at a time, each lane doing the float and double operations of the loop below.
    const __m128 threshold = _mm_set1_ps (comp.thresholdGain), thresholdDb = _mm_set1_ps (comp.thresholdDb);
    const __m128 kneeLow = _mm_set1_ps (comp.kneeLowDb), kneeHigh = _mm_set1_ps (comp.kneeHighDb),
                 kneeWidth = _mm_set1_ps (comp.kneeWidthDb);
    // With no knee this mask is all zero, which also throws away the quotient by a zero kneeWidth
    // further down.
    const __m128 kneeUsed = _mm_castsi128_ps (_mm_set1_epi32 (knee ? -1 : 0));
    const __m128 full = _mm_set1_ps (fullSlope), outputGain = _mm_set1_ps (comp.outputGain), one = _mm_set1_ps (1.0f);
    const __m128d fullWide = _mm_set1_pd ((double) fullSlope);
    auto narrow = [] (__m128d low, __m128d high) { return _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high)); };
    auto wideLow = [] (__m128 x) { return _mm_cvtps_pd (x); };
    auto wideHigh = [] (__m128 x) { return _mm_cvtps_pd (_mm_movehl_ps (x, x)); };
    for (; i + 4 <= m; i += 4)
    {
        const __m128 v = _mm_loadu_ps (levels + i);
        const __m128 below = _mm_cmpgt_ps (threshold, v);
        // When all four levels are under the threshold, the costly logarithm and power are
        // skipped.
        if (_mm_movemask_ps (below) == 0xf)
        {
            _mm_storeu_ps (gains + i, one);
            continue;
        }
        const __m128 levelDb = fastDecibels (v);
        const __m128 inKnee = _mm_and_ps (kneeUsed, _mm_and_ps (_mm_cmplt_ps (kneeLow, levelDb), _mm_cmplt_ps (levelDb, kneeHigh)));
        const __m128 q = _mm_div_ps (_mm_sub_ps (levelDb, kneeLow), kneeWidth);
        const __m128d half = _mm_set1_pd (0.5);
        // Done in double because the scalar loop's 0.5 literal widens its product too; change one
        // and the other must follow.
        const __m128 kneeSlope = narrow (_mm_mul_pd (_mm_mul_pd (wideLow (q), half), fullWide),
                                         _mm_mul_pd (_mm_mul_pd (wideHigh (q), half), fullWide));
        const __m128 slope = _mm_or_ps (_mm_and_ps (inKnee, kneeSlope), _mm_andnot_ps (inKnee, full));
        const __m128 drop = _mm_mul_ps (_mm_sub_ps (thresholdDb, levelDb), slope);
        const __m128d twentieth = _mm_set1_pd (0.05);
        const __m128 gain = narrow (fastPow10 (_mm_mul_pd (wideLow (drop), twentieth)), fastPow10 (_mm_mul_pd (wideHigh (drop), twentieth)));
        const __m128 g = _mm_mul_ps (gain, outputGain);
        // In a mixed group the lanes under the threshold were computed as well; their results are
        // replaced by 1 here.
        _mm_storeu_ps (gains + i, _mm_or_ps (_mm_and_ps (below, one), _mm_andnot_ps (below, g)));
    }
#endif
    for (; i < m; ++i)
    {
        const float v = levels[i];
        if (comp.thresholdGain > v)
        {
            gains[i] = 1.0f;
            continue;
        }
        const float levelDb = fastDecibels (v);
        float slope = fullSlope;
        // The slope grows linearly across the knee up to half the full one. With a knee from -24
        // to -18 dB, a level of -20 dB and ratio 4 it is 4/6 * 0.5 * 0.75 = 0.25.
        if (knee && comp.kneeLowDb < levelDb && levelDb < comp.kneeHighDb)
            slope = (float) (((levelDb - comp.kneeLowDb) / comp.kneeWidthDb) * 0.5 * slope);
        const float gain = (float) fastPow10 ((comp.thresholdDb - levelDb) * slope * 0.05);
        gains[i] = gain * comp.outputGain;
    }
}

// Gains of a run of m <= run samples starting at from.
template <int N>
void compressorRun (Compressor<float>* const* comps, const float* const* in, const float* const* key, float* const* gains,
                    int from, int m) noexcept
{
    // Rounded up to whole vectors: 6 channels take 2 groups, and 2 of the 8 lanes stay idle as
    // clear() left them.
    constexpr int groups = (N + 3) / 4;
    float levels[N][run];
    Envelopes<groups> e;
    e.clear();
    for (int c = 0; c < N; ++c)
    {
        // Both the whole key array and single entries of it may be null; such a channel listens to
        // its own input.
        const bool keyed = key != nullptr && key[c] != nullptr;
        e.detect[c] = (keyed ? key[c] : in[c]) + from;
        // A key is taken as it is: multiplying by 1 changes no bits.
        e.scale[c] = keyed ? 1.0f : comps[c]->inputGain;
        e.levels[c] = levels[c];
        e.value[c] = comps[c]->envelope.value;
        e.attack[c] = comps[c]->envelope.attackCoefficient;
        e.release[c] = comps[c]->envelope.releaseCoefficient;
    }
    e.process (m);
    for (int c = 0; c < N; ++c)
    {
        // The compressors must be distinct objects: one listed twice would start both lanes from
        // the same value and keep only the last result.
        comps[c]->envelope.value = e.value[c];
        gainsFromLevels (*comps[c], levels[c], gains[c] + from, m);
    }
}
}

// Advances the envelopes but not the delays, so it must run once per block, over the same samples
// as the compressorApply() that uses its gains. Each gains[c] needs room for n values.
template <int N>
void compressorGains (Compressor<float>* const* comps, const float* const* in, const float* const* key, float* const* gains, int n) noexcept
{
    for (int offset = 0; offset < n; offset += run)
        compressorRun<N> (comps, in, key, gains, offset, std::min (run, n - offset));
}

// Moves only the delay. A run is read completely into delayed before out is written, so in and out
// may be the same buffer.
void compressorApply (Compressor<float>& comp, const float* in, const float* gains, float* out, int n) noexcept
{
    Delay delay (comp);
    float delayed[run];
    for (int offset = 0; offset < n; offset += run)
    {
        const int m = std::min (run, n - offset);
        delay.run (in + offset, comp.inputGain, delayed, m);
        for (int i = 0; i < m; ++i)
            out[offset + i] = gains[offset + i] * delayed[i];
    }
    comp.writePosition = delay.position;
}

template <int N>
void processBlock (Compressor<float>* comps, const float* const* in, const float* const* key, float* const* out, int n) noexcept
{
    Compressor<float>* each[N];
    for (int c = 0; c < N; ++c)
        each[c] = comps + c;
    processBlock<N> (each, in, key, out, n);
}

template <int N>
void processBlock (Compressor<float>* const* each, const float* const* in, const float* const* key, float* const* out, int n) noexcept
{
    // Holds one run only, so the pointers are moved by offset here and compressorRun() is called
    // with from = 0.
    float gains[N][run];
    float* g[N];
    for (int offset = 0; offset < n; offset += run)
    {
        const int m = std::min (run, n - offset);
        const float* x[N];
        const float* k[N];
        for (int c = 0; c < N; ++c)
        {
            x[c] = in[c] + offset;
            // A missing key has to stay null, since compressorRun() tests for that, so the offset
            // is added only to real pointers.
            k[c] = key != nullptr && key[c] != nullptr ? key[c] + offset : nullptr;
            g[c] = gains[c];
        }
        compressorRun<N> (each, x, k, g, 0, m);
        // Outputs are written only after all channels have their gains, so a key that is another
        // channel's in-place buffer is read before this run overwrites it.
        for (int c = 0; c < N; ++c)
            compressorApply (*each[c], x[c], gains[c], out[c] + offset, m);
    }
}

template <int N>
void processBlock (Limiter<float>* limiters, const float* const* in, float* const* out, int n) noexcept
{
    constexpr int groups = (N + 3) / 4;
    float levels[N][run];
    for (int offset = 0; offset < n; offset += run)
    {
        const int m = std::min (run, n - offset);
        Envelopes<groups> e;
        e.clear();
        for (int c = 0; c < N; ++c)
        {
            e.detect[c] = in[c] + offset;
            e.scale[c] = limiters[c].inputGain;
            e.levels[c] = levels[c];
            e.value[c] = limiters[c].envelope.value;
            e.attack[c] = limiters[c].envelope.attackCoefficient;
            e.release[c] = limiters[c].envelope.releaseCoefficient;
        }
        e.process (m);
        for (int c = 0; c < N; ++c)
        {
            auto& l = limiters[c];
            l.envelope.value = e.value[c];
            // The envelope has already seen this run undelayed, so the division starts to act
            // before a peak leaves the delay.
            Delay delay (l);
            float delayed[run];
            delay.run (in[c] + offset, l.inputGain, delayed, m);
            l.writePosition = delay.position;
            const float ceiling = l.ceilingGain, outGain = l.outputGain;
            const float* level = levels[c];
            float* y = out[c] + offset;
            int i = 0;
#if defined(__SSE2__)
            // max (1, level) is std::max (level, 1.0f), a level that is not a number included.
            const __m128 one = _mm_set1_ps (1.0f), ceilings = _mm_set1_ps (ceiling), outGains = _mm_set1_ps (outGain);
            for (; i + 4 <= m; i += 4)
                _mm_storeu_ps (y + i, _mm_mul_ps (_mm_mul_ps (_mm_div_ps (_mm_loadu_ps (delayed + i), _mm_max_ps (one, _mm_loadu_ps (level + i))),
                                                              ceilings),
                                                  outGains));
#endif
            // Dividing by 1 changes nothing: this is the limiter's "divide when above 1".
            for (; i < m; ++i)
                y[i] = delayed[i] / std::max (level[i], 1.0f) * ceiling * outGain;
        }
    }
}

// The template bodies are in this source file, so other sources can link only to the forms listed
// here; a new channel count needs its own line.
template void processBlock<1> (Compressor<float>*, const float* const*, const float* const*, float* const*, int) noexcept;
template void processBlock<2> (Compressor<float>*, const float* const*, const float* const*, float* const*, int) noexcept;
template void processBlock<1> (Limiter<float>*, const float* const*, float* const*, int) noexcept;
template void processBlock<2> (Limiter<float>*, const float* const*, float* const*, int) noexcept;
template void processBlock<6> (Compressor<float>* const*, const float* const*, const float* const*, float* const*, int) noexcept;
template void compressorGains<1> (Compressor<float>* const*, const float* const*, const float* const*, float* const*, int) noexcept;
template void compressorGains<2> (Compressor<float>* const*, const float* const*, const float* const*, float* const*, int) noexcept;
template void compressorGains<4> (Compressor<float>* const*, const float* const*, const float* const*, float* const*, int) noexcept;
template void compressorGains<6> (Compressor<float>* const*, const float* const*, const float* const*, float* const*, int) noexcept;
}
