#pragma once

#include "dsp/Compressor.h"
#include "dsp/Limiter.h"

namespace DSP
{
// Block forms of the compressor and limiter, for one object or for several side by side (their
// envelopes are independent, so they run in the lanes of one vector). They keep the objects'
// state as process() would and give its samples to within float rounding: the level and gain
// of a run are computed after the envelope, only where it is above the threshold (below it the
// level is never used). The results do not depend on how many objects go through at once or
// on the block lengths. out may be the same array as in or key. [audio thread or worker]

// key[c] == nullptr (or key == nullptr): self-keyed.
template <int numChannels>
void processBlock (Compressor<float>* compressors, const float* const* in, const float* const* key, float* const* out, int n) noexcept;

// The same for compressors that are not side by side in memory.
template <int numCompressors>
void processBlock (Compressor<float>* const* compressors, const float* const* in, const float* const* key, float* const* out,
                   int n) noexcept;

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

// A compressor in two halves, for when the detector's input is known before the signal it
// acts on: compressorGains moves the envelopes on and writes the factor each delayed sample is
// multiplied by (1 below the threshold); compressorApply moves the delay on and applies them.
// Together they give processBlock's samples bit for bit.
template <int numCompressors>
void compressorGains (Compressor<float>* const* compressors, const float* const* in, const float* const* key,
                      float* const* gains, int n) noexcept;

void compressorApply (Compressor<float>& compressor, const float* in, const float* gains, float* out, int n) noexcept;
}
