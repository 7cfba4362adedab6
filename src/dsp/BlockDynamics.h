#pragma once

#include "dsp/Compressor.h"
#include "dsp/Limiter.h"

namespace DSP
{
// Block forms of the compressor and limiter, for one object or for the two channels' objects
// side by side (their envelopes are independent, so the processor overlaps them). They keep
// the objects' state as process() would and give its samples to within float rounding: the
// envelope step is regrouped to shorten its chain of dependent operations, and the level and
// gain of a run are computed after the envelope, only where it is above the threshold (below
// it the level is never used). out may be the same array as in or key. [audio thread or worker]

// key[c] == nullptr (or key == nullptr): self-keyed.
template <int numChannels>
void processBlock (Compressor<float>* compressors, const float* const* in, const float* const* key, float* const* out, int n) noexcept;

template <int numChannels>
void processBlock (Limiter<float>* limiters, const float* const* in, float* const* out, int n) noexcept;

inline void processBlock (Compressor<float>& compressor, const float* in, const float* key, float* out, int n) noexcept
{
    processBlock<1> (&compressor, &in, &key, &out, n);
}

inline void processBlock (Limiter<float>& limiter, const float* in, float* out, int n) noexcept
{
    processBlock<1> (&limiter, &in, &out, n);
}
}
