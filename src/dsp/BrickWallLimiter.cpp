/*
 * Delays a stereo signal and multiplies it by one gain worked out from input that has not come out
 * yet. For each sample, process takes a peak from detect, turns it into a wanted gain, finds the
 * smallest over the window, holds and releases that, averages it over the same window and applies
 * it to the oldest delayed sample. The delay covers detector and window together, which lines each
 * peak up with its gain. prepare must size the buffers before the other methods use them.
 */
#include "dsp/BrickWallLimiter.h"

#include "dsp/Envelope.h"

#include <algorithm>
#include <cmath>

namespace DSP
{

BrickWallLimiter::BrickWallLimiter()
    : kernel (oversampling, tapsPerPhase, 7.0)
{
    prepare (44100.0, 0.0f, false);
}

void BrickWallLimiter::prepare (double sampleRate, float ceilingDb, bool truePeak)
{
    if (! (sampleRate > 0.0))
        sampleRate = 44100.0;

    truePeakMode = truePeak;
    // At 44100 Hz the 2 ms are 88.2 samples, rounded up to 89, so the window spans 90 samples
    // including the current one.
    window = (int) std::ceil (lookaheadMs * 0.001 * sampleRate) + 1;
    // Phase 0 of the interpolator is the input tapsPerPhase / 2 samples ago.
    detectorDelay = truePeakMode ? tapsPerPhase / 2 : 0;
    // The average is full of a peak's gain window - 1 samples after the peak is read: 89 samples
    // at 44100 Hz, or 89 + 32 = 121 with true peak.
    latency = window - 1 + detectorDelay;
    releaseCoefficient = timeCoefficient (releaseMs, sampleRate);
    holdSamples = (int) std::lround (holdMs * 0.001 * sampleRate);

    for (int c = 0; c < 2; ++c)
    {
        delayed[c].assign ((size_t) latency + 1, 0.0f);
        history[c].assign ((size_t) (2 * tapsPerPhase), 0.0f);
    }
    // Up to window entries can remain after expiry, and the next push comes before the next
    // expiry, hence the extra slot.
    queueGains.assign ((size_t) window + 1, 1.0f);
    queueSteps.assign ((size_t) window + 1, 0);
    averageRing.assign ((size_t) window, 1.0f);
    // The longest delay of either detector at this rate.
    for (auto& p : primed)
        p.assign ((size_t) (window + tapsPerPhase / 2 + 1), 0.0f);

    // Both calls depend on values set above: setCeiling reads truePeakMode, and reset takes window
    // as the sum of the ring.
    setCeiling (ceilingDb);
    reset();
}

void BrickWallLimiter::setCeiling (float ceilingDb) noexcept
{
    ceilingGain = (float) std::pow (10.0, std::min (0.0f, ceilingDb) * 0.05);
    // A crest can sit between two points of the 8x grid and read up to 0.14 dB low (a tone at
    // 0.45 of the rate); true-peak mode keeps that much room.
    threshold = truePeakMode ? ceilingGain * 0.984f : ceilingGain;
}

void BrickWallLimiter::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (delayed[c].begin(), delayed[c].end(), 0.0f);
        std::fill (history[c].begin(), history[c].end(), 0.0f);
    }
    delayPosition = 0;
    historyPosition = 0;
    previousSlotPeak = 0.0f;
    queueHead = queueSize = 0;
    step = 0;
    released = 1.0f;
    holdLeft = 0;
    std::fill (averageRing.begin(), averageRing.end(), 1.0f);
    averagePosition = 0;
    averageSum = (double) window;
}

void BrickWallLimiter::takeStateFrom (const BrickWallLimiter& previous) noexcept
{
    // Equal shapes mean equal buffer sizes, so the copies fit and the copied positions stay in
    // range.
    const bool sameShape = previous.truePeakMode == truePeakMode && previous.window == window
                           && previous.delayed[0].size() == delayed[0].size();
    if (sameShape)
    {
        for (int c = 0; c < 2; ++c)
        {
            std::copy (previous.delayed[c].begin(), previous.delayed[c].end(), delayed[c].begin());
            std::copy (previous.history[c].begin(), previous.history[c].end(), history[c].begin());
        }
        delayPosition = previous.delayPosition;
        historyPosition = previous.historyPosition;
        previousSlotPeak = previous.previousSlotPeak;
        std::copy (previous.queueGains.begin(), previous.queueGains.end(), queueGains.begin());
        std::copy (previous.queueSteps.begin(), previous.queueSteps.end(), queueSteps.begin());
        queueHead = previous.queueHead;
        queueSize = previous.queueSize;
        step = previous.step;
        released = previous.released;
        holdLeft = previous.holdLeft;
        std::copy (previous.averageRing.begin(), previous.averageRing.end(), averageRing.begin());
        averagePosition = previous.averagePosition;
        averageSum = previous.averageSum;
    }
    else
    {
        reset();
        released = previous.released;
        holdLeft = previous.holdLeft;
        // Filling the ring with the last average of previous lets the gain carry on from there,
        // and the sum must match the ring again.
        const float gain = (float) (previous.averageSum / previous.window);
        std::fill (averageRing.begin(), averageRing.end(), gain);
        averageSum = (double) gain * window;
        const int length = std::min ((int) previous.delayed[0].size(), (int) primed[0].size());
        const int from = (int) previous.delayed[0].size();
        // Oldest first: the slot the previous limiter writes next.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                primed[c][(size_t) i] = previous.delayed[c][(size_t) ((previous.delayPosition + from - length + i) % from)];
        // Run for its effect on the delay, detector and gains; the output it leaves in primed is
        // not used.
        process (primed[0].data(), primed[1].data(), length);
    }
}

float BrickWallLimiter::interpolatedPeak (int channel, float x) noexcept
{
    constexpr int K = tapsPerPhase;
    float* const h = history[channel].data();
    // With K = 64 and position 5, x goes to slots 5 and 69, and the taps read back from 69 to 6:
    // the last 64 inputs in one unbroken run.
    h[historyPosition] = x;
    h[historyPosition + K] = x;
    const float* const newest = h + historyPosition + K;

    float sums[oversampling] = {};
    const float* taps = kernel.taps.data();
    for (int k = 0; k < K; ++k, taps += oversampling)
        for (int p = 0; p < oversampling; ++p)
            sums[p] += taps[p] * newest[-k];

    float peak = 0.0f;
    for (float sum : sums)
        peak = std::max (peak, std::abs (sum));
    return peak;
}

float BrickWallLimiter::detect (float left, float right) noexcept
{
    if (! truePeakMode)
        return std::max (std::abs (left), std::abs (right));

    // The crest between samples j and j + 1 is read in slot j; sample j answers for the
    // slots on both of its sides.
    const float slotPeak = std::max (interpolatedPeak (0, left), interpolatedPeak (1, right));
    historyPosition = historyPosition + 1 == tapsPerPhase ? 0 : historyPosition + 1;
    const float peak = std::max (slotPeak, previousSlotPeak);
    previousSlotPeak = slotPeak;
    return peak;
}

void BrickWallLimiter::process (float* left, float* right, int numSamples) noexcept
{
    const int capacity = (int) queueGains.size();
    const int delayLength = (int) delayed[0].size();

    for (int n = 0; n < numSamples; ++n)
    {
        // Gain the newest readable peak asks for.
        const float peak = detect (left[n], right[n]);
        // A peak of 0.8 against a threshold of 0.5 asks for 0.625; silence never reaches the
        // division.
        const float wanted = peak > threshold ? threshold / peak : 1.0f;

        // Sliding minimum over the window: drop larger gains from the back, old ones from the front.
        while (queueSize > 0)
        {
            // An older gain that is not smaller cannot become the minimum again, since the new one
            // outlasts it: 0.7 arriving after 0.5, 0.8, 0.9 leaves 0.5, 0.7.
            const int back = (queueHead + queueSize - 1) % capacity;
            if (queueGains[(size_t) back] < wanted)
                break;
            --queueSize;
        }
        const int tail = (queueHead + queueSize) % capacity;
        queueGains[(size_t) tail] = wanted;
        queueSteps[(size_t) tail] = step;
        ++queueSize;
        // Stops at the entry just pushed at the latest. With a window of 90, step 100 drops steps
        // up to 10.
        while (queueSteps[(size_t) queueHead] <= step - window)
        {
            queueHead = (queueHead + 1) % capacity;
            --queueSize;
        }
        const float held = queueGains[(size_t) queueHead];
        ++step;

        // A reduction is held, then released slowly: the gain stays near the one the loudest
        // recent peak needed, as the master's one gain is set by its loudest peak.
        if (held <= released)
        {
            // An equal gain lands here too, so a repeated peak of the same height starts the hold
            // afresh.
            released = held;
            holdLeft = holdSamples;
        }
        else if (holdLeft > 0)
            --holdLeft;
        else
            released = held + (released - held) * releaseCoefficient;

        // When a peak comes out, the ring holds only gains at or below the one it asked for, so
        // their mean is too. The sum is updated rather than rebuilt, in double to keep rounding
        // small.
        averageSum += (double) released - (double) averageRing[(size_t) averagePosition];
        averageRing[(size_t) averagePosition] = released;
        averagePosition = averagePosition + 1 == window ? 0 : averagePosition + 1;
        const float gain = (float) (averageSum / window);

        float* const io[2] = { left, right };
        for (int c = 0; c < 2; ++c)
        {
            float* const line = delayed[c].data();
            line[delayPosition] = io[c][n];
            // The slot after the one just written is the oldest, latency samples back.
            const int readPosition = delayPosition + 1 == delayLength ? 0 : delayPosition + 1;
            io[c][n] = std::clamp (line[readPosition] * gain, -ceilingGain, ceilingGain);
        }
        delayPosition = delayPosition + 1 == delayLength ? 0 : delayPosition + 1;
    }
}

} // namespace DSP
