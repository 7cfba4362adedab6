#include "processor/Resampling.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

void Resampling::resample (double speedRatio, const float* in, int numIn, float* out, int numOut)
{
    if (speedRatio == 1.0)
    {
        const int copied = std::max (0, std::min (numIn, numOut));
        std::copy (in, in + copied, out);
        std::fill (out + copied, out + numOut, 0.0f);
        return;
    }

    juce::LagrangeInterpolator interpolator;
    interpolator.reset();
    interpolator.process (speedRatio, in, out, numOut, numIn, 0);
}
