/*
 * Delivers a stereo source in consecutive pulls at another rate. A pull copies frames straight
 * through when the two rates are equal and otherwise runs the converter. Either way the frames
 * come from Source, whose position moves on with each successful read, so a pull carries on where
 * the last one stopped.
 */
#include "processor/Resampling.h"

#include <algorithm>

struct Resampling::Stream::Source : DSP::BandLimitedResampler::Input
{
    Read reader;
    long long next = 0, end = 0;
    bool failed = false;

    int read (float* const* channels, int maxFrames) noexcept override
    {
        // With next = 95, end = 100 and maxFrames = 8 this gives 5; a position at or past the end
        // gives 0, not a negative count.
        const int count = (int) std::max (0LL, std::min ((long long) maxFrames, end - next));
        if (count == 0 || failed)
            return 0;
        if (! reader (channels, next, count))
        {
            // The failure sticks: later reads return 0 without calling the reader, and pull keeps
            // returning false.
            failed = true;
            return 0;
        }
        next += count;
        return count;
    }
};

Resampling::Stream::Stream (double sourceRate, double rate, long long firstFrame, long long sourceLength, int maxPull, Read read)
    : source (std::make_unique<Source>()), plainCopy (sourceRate == rate)
{
    source->reader = std::move (read);
    source->next = firstFrame;
    source->end = sourceLength;
    if (! plainCopy)
        converter = std::make_unique<DSP::BandLimitedResampler> (sourceRate, rate, 2, maxPull);
}

Resampling::Stream::~Stream() = default;

bool Resampling::Stream::pull (float* left, float* right, int m)
{
    float* out[2] = { left, right };
    if (plainCopy)
    {
        // Source frame first + j feeds output j; past its end, silence.
        const int available = source->read (out, m);
        for (auto* x : out)
            std::fill (x + available, x + m, 0.0f);
    }
    else
        converter->pull (out, m, *source);
    return ! source->failed;
}
