#pragma once

// The loops over every sample of a track that the in-memory and the streamed runs share, four
// samples at a time where the machine has the vectors, each lane doing what the one-sample form
// does, so that both runs keep the same bits.
namespace SampleLoops
{
// MasteringChain::normalise of every sample.
void normalise (float* x, int n, float level, float gain) noexcept;
// The largest of from and the samples' magnitudes.
float peak (const float* x, int n, float from) noexcept;
// Multiplies every sample by gain; false when any product is not a number or infinite.
bool scaleFinite (float* x, int n, float gain) noexcept;
}
