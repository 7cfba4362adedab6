/*
 * Converts sample rates with a libsoxr converter that runs on from stream to stream. To start a
 * new stream, zeros push the old signal out of the filter, and output before discardUntil is
 * dropped. push() feeds input, pull() fetches it on demand and flush() ends the stream; all three
 * go through take(), which keeps the frame counts fedIn and takenOut on one continuous time line.
 * After a flush, restart() or reset() has to come before new input. convert() runs a whole buffer
 * through a converter of its own.
 */
#include "dsp/BandLimitedResampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace DSP
{
namespace
{
// Above this many input frames per period of the ratio a restart would feed too many zeros
// on the audio thread; the new stream's start is then rounded to the nearest output frame.
constexpr std::int64_t longestExactPeriod = 8192;

// An infinite rate equals its own floor, so the bound is what refuses it; it also keeps the cast
// to a 64-bit integer in range.
bool isWhole (double rate) { return rate == std::floor (rate) && rate < 1.0e9; }

// libsoxr takes channel arrays (split channels) through untyped pointers.
soxr_in_t inputOf (const float* const* in) { return static_cast<const void*> (in); }
soxr_out_t outputOf (float* const* out) { return const_cast<float**> (out); }
}

BandLimitedResampler::BandLimitedResampler (double in, double out, int channels, int block)
    : inRate (in), outRate (out), numChannels (channels), maxBlock (block)
{
    // Written as negations so that a NaN rate is refused too.
    if (! (inRate > 0.0) || ! (outRate > 0.0) || numChannels < 1 || maxBlock < 1)
        throw std::invalid_argument ("BandLimitedResampler: rates, channels and block size must be positive");

    if (isWhole (inRate) && isWhole (outRate))
    {
        const auto a = (std::int64_t) inRate, b = (std::int64_t) outRate;
        // 44100 to 48000 Hz has the divisor 300 and so the periods 147 and 160: after each 147
        // input frames an output frame falls exactly on an input frame again.
        const auto g = std::gcd (a, b);
        if (a / g <= longestExactPeriod)
        {
            inPeriod = a / g;
            outPeriod = b / g;
            exactPeriod = true;
        }
    }

    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    // One thread, so the conversion runs on the caller's.
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t error = nullptr;
    converter = soxr_create (inRate, outRate, (unsigned) numChannels, &error, &io, &quality, &runtime);
    if (converter == nullptr || error != nullptr)
    {
        // A destructor does not run when its constructor throws, so the converter is released
        // here.
        soxr_delete (converter);
        throw std::runtime_error (std::string ("libsoxr: ") + (error != nullptr ? error : "no resampler"));
    }

    // Scratch for output that is dropped: enough for the zeros of one whole block.
    const int scratchFrames = (int) std::ceil ((double) maxBlock * std::max (1.0, outRate / inRate)) + 64;
    zeros.setSize (numChannels, maxBlock);
    zeros.clear();
    scratchIn.setSize (numChannels, maxBlock);
    scratchOut.setSize (numChannels, scratchFrames);
    // Channel pointers are fetched once, so that take() and its callers need no allocation.
    // Resizing the buffers later would leave them dangling.
    scratchOutPointers.resize ((size_t) numChannels);
    scratchInPointers.resize ((size_t) numChannels);
    shiftedOut.resize ((size_t) numChannels);
    shiftedIn.resize ((size_t) numChannels);
    zeroPointers.resize ((size_t) numChannels);
    for (int c = 0; c < numChannels; ++c)
    {
        scratchOutPointers[(size_t) c] = scratchOut.getWritePointer (c);
        scratchInPointers[(size_t) c] = scratchIn.getWritePointer (c);
        zeroPointers[(size_t) c] = zeros.getReadPointer (c);
    }

    reset();
}

BandLimitedResampler::~BandLimitedResampler()
{
    soxr_delete (converter);
}

// Allocates, so it does not belong on the audio thread. Clears the converter, warms it up,
// measures the filter's history from what it still owes, then opens a stream.
void BandLimitedResampler::reset()
{
    soxr_clear (converter);
    fedIn = takenOut = discardUntil = 0;
    flushed = inputEnded = false;

    // libsoxr grows its queues on demand. One long run of zeros grows them past anything
    // blocks of maxBlock frames can need later, so the audio thread never makes them grow.
    std::int64_t warmUp = std::max<std::int64_t> (16384, 16 * (std::int64_t) maxBlock);
    // Rounded up to whole periods: with 147, 16384 becomes 16464.
    warmUp = (warmUp + inPeriod - 1) / inPeriod * inPeriod;
    juce::AudioBuffer<float> silence (numChannels, (int) warmUp);
    silence.clear();
    // More room than the silence can fill, so what stays undelivered is the converter's own delay,
    // which is measured below, and not output that found no space.
    const auto owed = (std::int64_t) std::ceil ((double) warmUp * outRate / inRate) + 64;
    juce::AudioBuffer<float> sink (numChannels, (int) owed);
    size_t done = 0;
    soxr_process (converter, inputOf (silence.getArrayOfReadPointers()), (size_t) warmUp, nullptr,
                  outputOf (sink.getArrayOfWritePointers()), (size_t) owed, &done);
    // The silence counts as fed and taken, because stream starts are positions on the converter's
    // whole time line.
    fedIn = warmUp;
    takenOut = (std::int64_t) done;

    // What is still owed after a long input is the filter's look-ahead (plus its block); its
    // look-back is no longer, so that many zeros clear the history.
    historyFrames = (int) std::ceil (soxr_delay (converter) * inRate / outRate) + 2;
    // Whole periods again, so that priming moves the start by a whole number of output frames; 0
    // for an inexact ratio, which makes restart() skip it.
    priming = exactPeriod ? (int) ((historyFrames + inPeriod - 1) / inPeriod * inPeriod) : 0;
    startFreshStream();
}

// Without a priming input the stream begins out of silence. With one, its first frames fill the
// filter's history and are not heard, so the input must begin that many frames before the wanted
// start.
void BandLimitedResampler::restart (Input* primingInput) noexcept
{
    if (flushed)
        reset(); // only after a flush, which the audio thread never asks for
    else
        startFreshStream();
    inputEnded = false;
    if (primingInput == nullptr || priming == 0)
        return;

    // The priming's output is dropped with the zeros': the stream starts after it.
    discardUntil += (std::int64_t) priming / inPeriod * outPeriod;
    for (int done = 0; done < priming;)
    {
        const int n = primingInput->read (scratchInPointers.data(), std::min (maxBlock, priming - done));
        if (n <= 0)
            break;
        // With a capacity of 0 nothing is delivered; output that is ready goes to the scratch.
        take (scratchIn.getArrayOfReadPointers(), n, false, scratchOutPointers.data(), 0);
        done += n;
    }
    // Moved past the priming, so that the length owed at the end counts the stream's own input
    // alone.
    streamStart = fedIn;
}

// Feeds zeros for at least the filter's history and on to a whole period. With periods 147 and
// 160, fedIn at 16464 and a history of, say, 1000 frames, start is 17464 raised to 17493, which is
// 119 periods, and discardUntil is 119 * 160 = 19040.
void BandLimitedResampler::startFreshStream() noexcept
{
    std::int64_t start = fedIn + historyFrames;
    start = (start + inPeriod - 1) / inPeriod * inPeriod;
    discardUntil = exactPeriod ? start / inPeriod * outPeriod : (std::int64_t) std::llround ((double) start * outRate / inRate);
    while (fedIn < start)
    {
        const int n = (int) std::min<std::int64_t> (maxBlock, start - fedIn);
        take (zeroPointers.data(), n, false, scratchOutPointers.data(), 0);
    }
    streamStart = fedIn;
}

// Feeds numIn frames, or signals the end, and returns how many frames it wrote to out. Output up
// to discardUntil is dropped first; the rest is delivered up to capacity, and what does not fit
// waits in libsoxr. With numIn 0 and end false it just collects what is ready.
int BandLimitedResampler::take (const float* const* in, int numIn, bool end, float* const* out, int capacity) noexcept
{
    size_t done = 0;
    // Output before the stream's start goes to the scratch, as much as is ready.
    while (takenOut < discardUntil)
    {
        // Stops exactly at discardUntil, so no frame of the new stream is dropped.
        const auto want = (size_t) std::min<std::int64_t> (scratchOut.getNumSamples(), discardUntil - takenOut);
        // A null input tells libsoxr that the input has ended, so a call with nothing to feed
        // still passes a valid pointer, with length 0.
        soxr_process (converter, end ? nullptr : inputOf (in), end ? 0 : (size_t) numIn, nullptr,
                      outputOf (scratchOutPointers.data()), want, &done);
        fedIn += end ? 0 : numIn;
        // The input went in with the first round; later rounds only fetch, and fedIn must not
        // count it twice.
        numIn = 0;
        in = zeroPointers.data();
        takenOut += (std::int64_t) done;
        // Fewer frames than asked for means that no more are ready without further input.
        if (done < want)
            break;
    }

    // Nothing can be delivered, but input that the loop above did not feed must still go in.
    if (takenOut < discardUntil || capacity <= 0)
    {
        if (numIn > 0 || end)
        {
            soxr_process (converter, end ? nullptr : inputOf (in), end ? 0 : (size_t) numIn, nullptr,
                          outputOf (scratchOutPointers.data()), 0, &done);
            fedIn += end ? 0 : numIn;
        }
        return 0;
    }

    if (end)
    {
        // The stream's exact length, round(n * outRate / inRate), whichever way libsoxr's own
        // rounding of a tie goes.
        const auto n = fedIn - streamStart;
        // Rounds to nearest in integers: 1000 frames from 44100 to 48000 Hz give (2 * 1000 * 160 +
        // 147) / 294 = 1088, the exact value being 1088.44.
        const auto owed = exactPeriod ? (2 * n * outPeriod + inPeriod) / (2 * inPeriod)
                                      : (std::int64_t) std::llround ((double) n * outRate / inRate);
        // What is left of that length. It is 0 once all is delivered, which ends the loops that
        // flush until nothing comes.
        capacity = (int) std::min<std::int64_t> (capacity, std::max<std::int64_t> (0, discardUntil + owed - takenOut));
    }
    soxr_process (converter, end ? nullptr : inputOf (in), end ? 0 : (size_t) numIn, nullptr,
                  outputOf (out), (size_t) capacity, &done);
    fedIn += end ? 0 : numIn;
    // Should libsoxr come out short, zeros make up the owed length.
    if (end && (int) done < capacity)
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill (out[c] + done, out[c] + capacity, 0.0f);
        done = (size_t) capacity;
    }
    takenOut += (std::int64_t) done;
    return (int) done;
}

// Returns the frames written, which lag behind the input by the filter's delay and can be 0.
int BandLimitedResampler::push (const float* const* in, int numIn, float* const* out, int capacity) noexcept
{
    jassert (! flushed);
    // Longer input in pieces of maxBlock, so the queues never need to grow.
    if (numIn <= maxBlock)
        return take (in, numIn, false, out, capacity);
    int written = 0;
    for (int at = 0; at < numIn; at += maxBlock)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            shiftedIn[(size_t) c] = in[c] + at;
            shiftedOut[(size_t) c] = out[c] + written;
        }
        // Once the room is used up take() still gets the remaining input, with capacity 0, and its
        // output waits for a later call.
        written += take (shiftedIn.data(), std::min (maxBlock, numIn - at), false, shiftedOut.data(), capacity - written);
    }
    return written;
}

// Gives at most capacity frames a call; repeat it until it returns 0 to get the whole tail.
int BandLimitedResampler::flush (float* const* out, int capacity) noexcept
{
    flushed = true;
    return take (nullptr, 0, true, out, capacity);
}

// Fills all numOut frames: from what is ready, then from new input, then from the tail, and with
// zeros after that.
void BandLimitedResampler::pull (float* const* out, int numOut, Input& input) noexcept
{
    int produced = 0;
    while (produced < numOut)
    {
        for (int c = 0; c < numChannels; ++c)
            shiftedOut[(size_t) c] = out[c] + produced;
        const int wanted = numOut - produced;

        // inputEnded outlasts the call, so a tail longer than one block goes on in the next
        // pull().
        if (inputEnded)
        {
            const int got = take (nullptr, 0, true, shiftedOut.data(), wanted);
            flushed = true;
            produced += got;
            if (got == 0)
                break;
            continue;
        }

        // What is ready first; input only when nothing is.
        int got = take (zeroPointers.data(), 0, false, shiftedOut.data(), wanted);
        if (got == 0)
        {
            // For 512 frames from 44100 to 48000 Hz this asks for ceil (470.4) + 1 = 472, never
            // more than scratchIn holds. If that yields no output yet, the loop asks again.
            const int ask = (int) std::min<double> (maxBlock, std::ceil (wanted * inRate / outRate) + 1.0);
            const int n = input.read (scratchInPointers.data(), ask);
            if (n <= 0)
            {
                inputEnded = true;
                continue;
            }
            got = take (scratchIn.getArrayOfReadPointers(), std::min (n, ask), false, shiftedOut.data(), wanted);
        }
        produced += got;
    }

    for (int c = 0; c < numChannels; ++c)
        std::fill (out[c] + produced, out[c] + numOut, 0.0f);
}

juce::AudioBuffer<float> BandLimitedResampler::convert (const juce::AudioBuffer<float>& in, double inRate, double outRate)
{
    const int channels = in.getNumChannels();
    const int length = in.getNumSamples();
    if (inRate == outRate || channels == 0)
        return in;

    const auto expected = (int) std::llround ((double) length * outRate / inRate);
    // With the spare frame the flush loop below ends on a return of 0, not on a full buffer.
    juce::AudioBuffer<float> result (channels, expected + 1);
    result.clear();
    constexpr int block = 8192;
    BandLimitedResampler converter (inRate, outRate, channels, block);

    std::vector<const float*> from ((size_t) channels);
    std::vector<float*> to ((size_t) channels);
    int written = 0;
    // Output pointers have to follow written, so they are set anew before each call.
    auto pointTo = [&]
    {
        for (int c = 0; c < channels; ++c)
            to[(size_t) c] = result.getWritePointer (c) + written;
    };
    for (int start = 0; start < length; start += block)
    {
        for (int c = 0; c < channels; ++c)
            from[(size_t) c] = in.getReadPointer (c) + start;
        pointTo();
        written += converter.push (from.data(), std::min (block, length - start), to.data(), result.getNumSamples() - written);
    }
    while (written < result.getNumSamples())
    {
        pointTo();
        const int got = converter.flush (to.data(), result.getNumSamples() - written);
        if (got == 0)
            break;
        written += got;
    }
    jassert (written == expected);
    // Cuts off the spare frame; the last argument keeps the samples.
    result.setSize (channels, expected, true);
    return result;
}

}
