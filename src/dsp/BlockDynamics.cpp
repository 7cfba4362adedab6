#include "dsp/BlockDynamics.h"

#include "dsp/FastMath.h"

namespace DSP
{
namespace
{
constexpr int run = 256;

// (value - s) * c + s regrouped so that only a multiply and an add wait for the previous value.
inline float envelopeStep (float value, float s, float attack, float release) noexcept
{
    const float c = s > value ? attack : release;
    return value * c + (s - s * c);
}

// The look-ahead delay's state in locals, so that stores to the output need not be assumed to
// change it.
struct Delay
{
    float* buffer = nullptr;
    int position = 0, length = 0;

    template <typename Owner>
    void take (Owner& o) noexcept
    {
        buffer = o.delayBuffer.empty() ? nullptr : o.delayBuffer.data();
        position = o.writePosition;
        length = o.lookaheadSamples;
    }

    inline float push (float x) noexcept
    {
        if (length <= 0 || buffer == nullptr)
            return x;
        int read = position + 1;
        if (read == length)
            read = 0;
        const float delayed = buffer[read];
        buffer[position] = x;
        if (++position == length)
            position = 0;
        return delayed;
    }
};

}

template <int N>
void processBlock (Compressor<float>* comps, const float* const* in, const float* const* key, float* const* out, int n) noexcept
{
    float levels[N][run];
    for (int offset = 0; offset < n; offset += run)
    {
        const int m = std::min (run, n - offset);
        float value[N];
        bool anyAbove[N];
        for (int c = 0; c < N; ++c)
        {
            value[c] = comps[c].envelope.value;
            anyAbove[c] = false;
        }

        // The serial part: look-ahead delay and envelope, the channels interleaved.
        Delay delay[N];
        float gain[N], threshold[N], attack[N], release[N];
        const float* k[N];
        const float* x[N];
        float* y[N];
        for (int c = 0; c < N; ++c)
        {
            delay[c].take (comps[c]);
            gain[c] = comps[c].inputGain;
            threshold[c] = comps[c].thresholdGain;
            attack[c] = comps[c].envelope.attackCoefficient;
            release[c] = comps[c].envelope.releaseCoefficient;
            k[c] = key != nullptr && key[c] != nullptr ? key[c] + offset : nullptr;
            x[c] = in[c] + offset;
            y[c] = out[c] + offset;
        }
        for (int i = 0; i < m; ++i)
        {
            for (int c = 0; c < N; ++c)
            {
                const float gained = x[c][i] * gain[c];
                const float detect = k[c] != nullptr ? k[c][i] : gained;
                y[c][i] = delay[c].push (gained);
                value[c] = envelopeStep (value[c], std::abs (detect), attack[c], release[c]);
                levels[c][i] = value[c];
                anyAbove[c] = anyAbove[c] || ! (threshold[c] > value[c]);
            }
        }
        for (int c = 0; c < N; ++c)
            comps[c].writePosition = delay[c].position;

        for (int c = 0; c < N; ++c)
        {
            auto& comp = comps[c];
            comp.envelope.value = value[c];
            if (! anyAbove[c])
                continue;

            const float fullSlope = (float) (1.0 - 1.0 / comp.ratio);
            const bool knee = comp.kneeWidthDb > 0.0f;
            float* y = out[c] + offset;
            for (int i = 0; i < m; ++i)
            {
                const float v = levels[c][i];
                if (comp.thresholdGain > v)
                    continue;
                const float levelDb = fastDecibels (v);
                float slope = fullSlope;
                if (knee && comp.kneeLowDb < levelDb && levelDb < comp.kneeHighDb)
                    slope = (float) (((levelDb - comp.kneeLowDb) / comp.kneeWidthDb) * 0.5 * slope);
                const float gain = (float) fastPow10 ((comp.thresholdDb - levelDb) * slope * 0.05);
                y[i] = gain * comp.outputGain * y[i];
            }
        }
    }
}

template <int N>
void processBlock (Limiter<float>* limiters, const float* const* in, float* const* out, int n) noexcept
{
    float value[N];
    for (int c = 0; c < N; ++c)
        value[c] = limiters[c].envelope.value;

    Delay delay[N];
    float gain[N], attack[N], release[N], ceiling[N], outGain[N];
    for (int c = 0; c < N; ++c)
    {
        delay[c].take (limiters[c]);
        gain[c] = limiters[c].inputGain;
        attack[c] = limiters[c].envelope.attackCoefficient;
        release[c] = limiters[c].envelope.releaseCoefficient;
        ceiling[c] = limiters[c].ceilingGain;
        outGain[c] = limiters[c].outputGain;
    }
    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < N; ++c)
        {
            const float x = in[c][i] * gain[c];
            const float delayed = delay[c].push (x);
            value[c] = envelopeStep (value[c], std::abs (x), attack[c], release[c]);
            // Dividing by 1 changes nothing: this is the limiter's "divide when above 1".
            out[c][i] = delayed / std::max (value[c], 1.0f) * ceiling[c] * outGain[c];
        }
    }
    for (int c = 0; c < N; ++c)
        limiters[c].writePosition = delay[c].position;

    for (int c = 0; c < N; ++c)
        limiters[c].envelope.value = value[c];
}

template void processBlock<1> (Compressor<float>*, const float* const*, const float* const*, float* const*, int) noexcept;
template void processBlock<2> (Compressor<float>*, const float* const*, const float* const*, float* const*, int) noexcept;
template void processBlock<1> (Limiter<float>*, const float* const*, float* const*, int) noexcept;
template void processBlock<2> (Limiter<float>*, const float* const*, float* const*, int) noexcept;
}
