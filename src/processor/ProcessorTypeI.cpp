#include "processor/ProcessorTypeI.h"

#include "processor/MasteringChain.h"

#include <algorithm>
#include <cmath>

ProcessorTypeI::ProcessorTypeI()
{
    for (auto* scratch : { &fadeLeft, &fadeRight, &monoScratch })
        scratch->assign (maxScratchSamples, 0.0f);
}

ProcessorTypeI::~ProcessorTypeI()
{
    delete playing;
    delete fadingFrom;
}

// The realtime bank packs every split of its tuning into its twelve lanes.
static_assert (realtimeTuning.numSplitsAboveFirst + 1 == ProcessorTypeI::numSplits);

void ProcessorTypeI::offerChain()
{
    designedControls = controlTable.snapshot();
    designed = true;
    LiveChain::Options options;
    options.peakLimitersFollowLoudnessRelease = peakFollowsLoudnessRelease;
    options.match = getMatchCurve();
    auto next = std::make_unique<LiveChain> (designedControls, realtimeSampleRate, maxScratchSamples, options);
    realtimeLatency.store (next->getLatencySamples());
    handOver.offer (std::move (next));
}

void ProcessorTypeI::prepareToPlay (double sampleRate)
{
    // No device has started yet: a rate of 0 would divide by zero below.
    if (! (sampleRate > 0.0))
        sampleRate = 44100.0;

    realtimeSampleRate = sampleRate;
    peakFollowsLoudnessRelease = false;
    offerChain();
}

void ProcessorTypeI::setMatchCurve (const DSP::MatchCurve& curve)
{
    {
        const std::lock_guard<std::mutex> guard (matchLock);
        matchCurve = curve;
    }
    if (designed)
        offerChain();
}

DSP::MatchCurve ProcessorTypeI::getMatchCurve() const
{
    const std::lock_guard<std::mutex> guard (matchLock);
    return matchCurve;
}

void ProcessorTypeI::updateParameters()
{
    // What the audio thread gave back is deleted here, off the audio thread.
    handOver.reclaim();
    if (! designed)
        return;
    const auto controls = controlTable.snapshot();
    if (controls == designedControls)
        return;
    if (controls[loudnessSlot] != designedControls[loudnessSlot]
        || controls[loudnessReleaseSlot] != designedControls[loudnessReleaseSlot])
        peakFollowsLoudnessRelease = true;
    offerChain();
}

void ProcessorTypeI::processPiece (float* left, float* right, int n) noexcept
{
    const bool reference = referenceEvaluation.load (std::memory_order_relaxed);
    const float level = nearPeakLevel.load (std::memory_order_relaxed);
    const float gain = normaliseGain.load (std::memory_order_relaxed);
    for (float* samples : { left, right })
        for (int k = 0; k < n; ++k)
            samples[k] = MasteringChain::normalise (samples[k], level, gain);

    // One take-over at a time; a newer design waits in the hand-over until this one is done.
    if (fadingFrom == nullptr)
        if (LiveChain* next = handOver.take())
        {
            if (playing != nullptr && next->canTakeStateFrom (*playing))
            {
                next->takeStateFrom (*playing);
                fadingFrom = playing;
                fadePosition = 0;
                fadeDelay = next->getStageDelaySamples();
                fadeRamp = std::max (1, (int) std::lround (next->getSampleRate() * fadeSeconds));
                fadeLimiters = next->outputLimiter.isTruePeak() != playing->outputLimiter.isTruePeak();
                // A longer detector delay than the old one's starts with samples the old limiter
                // no longer held: silence, which the fade waits out.
                fadeLimiterDelay = std::max (0, next->outputLimiter.getLatencySamples()
                                                    - playing->outputLimiter.getLatencySamples());
            }
            else
            {
                // A new rate: the device restarted, nothing plays on.
                handOver.giveBack (playing);
            }
            playing = next;
        }
    if (playing == nullptr)
        return;

    if (fadingFrom == nullptr)
    {
        playing->processStages (left, right, n, reference);
        playing->limit (left, right, n);
        return;
    }

    float* oldLeft = fadeLeft.data();
    float* oldRight = fadeRight.data();
    std::copy (left, left + n, oldLeft);
    std::copy (right, right + n, oldRight);
    fadingFrom->processStages (oldLeft, oldRight, n, reference);
    playing->processStages (left, right, n, reference);
    const float ramp = 1.0f / (float) fadeRamp;
    auto mix = [&] (int delay)
    {
        for (int k = 0; k < n; ++k)
        {
            const float w = std::clamp ((float) (fadePosition + k + 1 - delay) * ramp, 0.0f, 1.0f);
            left[k] = oldLeft[k] + w * (left[k] - oldLeft[k]);
            right[k] = oldRight[k] + w * (right[k] - oldRight[k]);
        }
    };
    mix (fadeDelay);

    if (fadeLimiters)
    {
        // Both detectors limit the faded signal, the old one to its own latency and ceiling; the
        // new ceiling holds throughout.
        std::copy (left, left + n, oldLeft);
        std::copy (right, right + n, oldRight);
        fadingFrom->limit (oldLeft, oldRight, n);
        playing->limit (left, right, n);
        mix (fadeLimiterDelay);
        const float ceiling = playing->outputLimiter.getCeilingGain();
        for (float* samples : { left, right })
            for (int k = 0; k < n; ++k)
                samples[k] = std::clamp (samples[k], -ceiling, ceiling);
    }
    else
    {
        playing->limit (left, right, n);
    }

    fadePosition += n;
    if (fadePosition >= std::max (fadeDelay, fadeLimiters ? fadeLimiterDelay : 0) + fadeRamp)
    {
        handOver.giveBack (fadingFrom);
        fadingFrom = nullptr;
    }
}

void ProcessorTypeI::processBlock (const float**, int, float** outputs, int numOutputs, int numSamples)
{
    if (outputs == nullptr || numOutputs <= 0 || numSamples <= 0)
        return;

    // Before the first set-up there is no chain to run.
    if (playing == nullptr && ! handOver.hasOffer())
        return;

    for (int offset = 0; offset < numSamples; offset += maxScratchSamples)
    {
        const int n = std::min (maxScratchSamples, numSamples - offset);
        float* left = outputs[0] + offset;
        if (numOutputs >= 2)
        {
            processPiece (left, outputs[1] + offset, n);
        }
        else
        {
            // A one-channel device hears the chain of a centred stereo signal: the mid of it.
            float* right = monoScratch.data();
            std::copy (left, left + n, right);
            processPiece (left, right, n);
            for (int k = 0; k < n; ++k)
                left[k] = (float) ((double) (left[k] + right[k]) * 0.5);
        }
    }
}
