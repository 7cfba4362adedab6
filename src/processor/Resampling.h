#pragma once

namespace Resampling
{
// Writes numOut samples read from `in` at `speedRatio` input samples per output sample.
// At a ratio of exactly 1 this is a plain copy: JUCE's Lagrange interpolator would delay
// everything by two samples and drop the last two inputs. Outputs past the end of the
// input are 0.
void resample (double speedRatio, const float* in, int numIn, float* out, int numOut);
}
