#pragma once

// libebur128, the independent BS.1770 meter the loudness and true-peak figures are checked against.

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <algorithm>
#include <vector>

namespace referencemeter
{
struct Reading
{
    double truePeak = 0.0; // linear, the louder channel
    double lufs = 0.0;     // integrated
};

inline Reading read (const float* interleaved, size_t frames, unsigned channels, double rate)
{
    ebur128_state* st = ebur128_init (channels, (unsigned long) rate, EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_I);
    ebur128_add_frames_float (st, interleaved, frames);
    Reading r;
    for (unsigned c = 0; c < channels; ++c)
    {
        double peak = 0.0;
        ebur128_true_peak (st, c, &peak);
        r.truePeak = std::max (r.truePeak, peak);
    }
    ebur128_loudness_global (st, &r.lufs);
    ebur128_destroy (&st);
    return r;
}

// The first two channels of a buffer, as a stereo programme.
inline Reading read (const juce::AudioBuffer<float>& b, double rate)
{
    std::vector<float> interleaved ((size_t) b.getNumSamples() * 2);
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            interleaved[(size_t) (2 * i + c)] = b.getSample (c, i);
    return read (interleaved.data(), (size_t) b.getNumSamples(), 2, rate);
}

inline double truePeak (const std::vector<float>& mono, double rate)
{
    return read (mono.data(), mono.size(), 1, rate).truePeak;
}
} // namespace referencemeter
