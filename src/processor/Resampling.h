#pragma once

#include "dsp/BandLimitedResampler.h"

#include <functional>
#include <memory>

namespace Resampling
{
// The source from one of its frames on, at the run's rate, both sides of the master (a mono
// source feeds both), band-limited and aligned in time (libsoxr), in consecutive pulls. The
// source is read through `read`, which puts frames [first, first + count) of the first two
// channels into `into` and returns false when it cannot. Pulls of the same lengths give the
// same bits whether the source is in memory or read from a file piece by piece.
class Stream
{
public:
    using Read = std::function<bool (float* const* into, long long first, int count)>;

    // Pulls are at most maxPull frames; past the source's end the output is silence.
    Stream (double sourceRate, double rate, long long firstFrame, long long sourceLength, int maxPull, Read read);
    ~Stream();

    // The next m frames; false when the source could not be read.
    bool pull (float* left, float* right, int m);

private:
    struct Source;
    std::unique_ptr<Source> source;
    std::unique_ptr<DSP::BandLimitedResampler> converter;
    bool plainCopy;
};
}
