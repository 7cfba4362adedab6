#pragma once

#include "dsp/PolyphaseKernel.h"

#include <vector>

namespace DSP
{

// Look-ahead brick-wall limiter for a stereo stream, the last stage of the live chain. One gain
// for both channels: the smallest gain any peak in the look-ahead window needs, ramped by a
// moving average over the window, so it has reached each peak's gain when that peak comes out.
// It holds that gain for a second and then recovers slowly, so the live chain plays about as
// loud as the master, which one gain scales down as a whole until its loudest peak meets the
// ceiling; a fast release would only shave the peaks. With true peak on, the peaks are read on an 8x
// band-limited grid, so crests between the samples are held too. A final clamp makes sure no
// sample leaves above the ceiling whatever the rounding.
// prepare allocates; process allocates nothing and takes no lock.
class BrickWallLimiter
{
public:
    static constexpr float lookaheadMs = 2.0f;
    static constexpr float holdMs = 1000.0f;
    static constexpr float releaseMs = 1000.0f;
    static constexpr int oversampling = 8;
    static constexpr int tapsPerPhase = 64;

    BrickWallLimiter();

    // [message thread] sizes the buffers for the rate and clears the state.
    void prepare (double sampleRate, float ceilingDb, bool truePeak);
    // Moves the ceiling; the state carries on.
    void setCeiling (float ceilingDb) noexcept;
    // Silence in the delay and the detector, full gain.
    void reset() noexcept;
    // [audio thread] carries on from previous (prepared at the same rate): its delay, detector
    // and gains, or, with another detector, its delayed input run through this one and its gain
    // (the output then moves by the difference of the latencies). Its own ceiling holds from
    // the first sample (the clamp), and the held gain moves to it over the look-ahead window.
    // Never allocates.
    void takeStateFrom (const BrickWallLimiter& previous) noexcept;

    // [audio thread] in place on both channels.
    void process (float* left, float* right, int numSamples) noexcept;

    // How many samples late the limited signal comes out.
    int getLatencySamples() const noexcept { return latency; }
    bool isTruePeak() const noexcept { return truePeakMode; }
    float getCeilingGain() const noexcept { return ceilingGain; }

private:
    float detect (float left, float right) noexcept;
    float interpolatedPeak (int channel, float x) noexcept;

    PolyphaseKernel kernel;
    bool truePeakMode = false;
    float ceilingGain = 1.0f;
    float threshold = 1.0f;  // what the peaks are held to; the clamp stays at the ceiling
    float releaseCoefficient = 0.0f;
    int window = 1;          // look-ahead samples + 1: the span of the hold and of the average
    int detectorDelay = 0;   // samples from an input to its peak reading
    int latency = 0;

    // Delayed input, per channel.
    std::vector<float> delayed[2];
    int delayPosition = 0;

    // Oversampled detector: per channel a history written twice so the taps read it without wrapping.
    std::vector<float> history[2];
    int historyPosition = 0;
    float previousSlotPeak = 0.0f;

    // Sliding minimum of the wanted gains: a queue of increasing gains with their step numbers.
    std::vector<float> queueGains;
    std::vector<long long> queueSteps;
    int queueHead = 0, queueSize = 0;
    long long step = 0;

    // Released gain and its moving average.
    float released = 1.0f;
    int holdSamples = 0, holdLeft = 0; // how long a reduction is held, and how much of that is left
    std::vector<float> averageRing;
    int averagePosition = 0;
    double averageSum = 0.0;

    // Room to run another limiter's delayed input through this one.
    std::vector<float> primed[2];
};

} // namespace DSP
