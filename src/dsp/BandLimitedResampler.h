#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

struct soxr;

namespace DSP
{

// A streaming rate converter on libsoxr's very-high-quality linear-phase filter: images and
// aliases more than 100 dB under the signal, flat within 0.01 dB to 0.91 of the lower Nyquist
// (20 kHz at 44.1 kHz). Output frame j is the input at time j / outRate: the filter's own delay
// is taken out, and after flush() a whole signal of n frames gives round(n * outRate / inRate).
//
// Built, sized and reset to a new stream outside the audio thread (the constructor allocates
// and pre-grows libsoxr's internal queues); push, pull and restart then never allocate or lock
// as long as no call hands over more than maxBlock frames.
class BandLimitedResampler
{
public:
    // Where pull() reads its input. [audio thread when pull() runs there]
    class Input
    {
    public:
        virtual ~Input() = default;
        // Writes up to maxFrames frames into channels[0..numChannels); returns how many
        // (0: the input has ended, the converter then flushes).
        virtual int read (float* const* channels, int maxFrames) noexcept = 0;
    };

    BandLimitedResampler (double inRate, double outRate, int numChannels, int maxBlock);
    ~BandLimitedResampler();

    BandLimitedResampler (const BandLimitedResampler&) = delete;
    BandLimitedResampler& operator= (const BandLimitedResampler&) = delete;

    double inputRate() const noexcept { return inRate; }
    double outputRate() const noexcept { return outRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getMaxBlock() const noexcept { return maxBlock; }

    // Push form: takes all numIn frames (in pieces of at most maxBlock) and writes up to
    // `capacity` frames of output; returns how many. Output not taken stays for the next call. Frames come out
    // about the filter's half length (in time) after their input went in.
    int push (const float* const* in, int numIn, float* const* out, int capacity) noexcept;

    // End of input: writes what is still owed (up to `capacity`; call again while it returns
    // capacity). After it, only reset() makes the converter usable again.
    int flush (float* const* out, int capacity) noexcept;

    // Pull form: writes exactly numOut frames, reading from `input` (at most maxBlock frames a
    // read) as far ahead as the filter needs. Once the input has ended, what is left flushes and then silence.
    void pull (float* const* out, int numOut, Input& input) noexcept;

    // A new stream from here on: nothing of the old one comes out, and the next input frame
    // after the priming is output time 0 again. With `priming`, the first primingFrames()
    // frames read from it are the signal just before the new start (none of it comes out), so
    // the stream starts as if it had played through them; without it, from silence.
    // [audio thread safe] unless the converter was flushed (then it rebuilds libsoxr's state,
    // which allocates).
    void restart (Input* priming = nullptr) noexcept;
    // How many frames restart() reads from its priming input: the filter's reach back, whole
    // periods of the rate ratio (0 for a ratio with a very long period).
    int primingFrames() const noexcept { return priming; }
    // [not audio thread] As new, also after a flush.
    void reset();

    // Whole buffers at once: exactly round(length * outRate / inRate) frames, aligned in time.
    // At equal rates a copy.
    static juce::AudioBuffer<float> convert (const juce::AudioBuffer<float>& in, double inRate, double outRate);

private:
    // Feeds zeros so the next input frame starts a period of the rate ratio, and drops every
    // output before it.
    void startFreshStream() noexcept;
    int take (const float* const* in, int numIn, bool end, float* const* out, int capacity) noexcept;

    double inRate, outRate;
    int numChannels, maxBlock;
    soxr* converter = nullptr;
    // Input frames per period of the ratio, and the output frames of that period.
    std::int64_t inPeriod = 1, outPeriod = 1;
    bool exactPeriod = false;
    // Zeros enough to cover the filter's history, in input frames.
    int historyFrames = 0, priming = 0;
    std::int64_t fedIn = 0, takenOut = 0, discardUntil = 0, streamStart = 0;
    bool flushed = false, inputEnded = false;
    juce::AudioBuffer<float> zeros, scratchIn, scratchOut;
    std::vector<float*> scratchOutPointers, scratchInPointers, shiftedOut;
    std::vector<const float*> zeroPointers, shiftedIn;
};

}
