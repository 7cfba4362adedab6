#include "engine/AudioEngine.h"


#include <thread>

AudioEngine::AudioEngine (std::shared_ptr<IProcessor> processorToUse)
    : processor (std::move (processorToUse))
{
}

AudioEngine::~AudioEngine()
{
    stopDevice();
    processor.reset();
    realTimeDisplay.reset();
    liveContext.store (nullptr);
    std::atomic_store (&visualContext, std::shared_ptr<VisualContext>());
}

void AudioEngine::startDefaultDevice()
{
    // An error text only says that no device opened; the program then runs without sound.
    deviceManager.initialiseWithDefaultDevices (0, 2);
    deviceManager.addAudioCallback (this);
}

void AudioEngine::attachPlayer (PlaybackSource* p)
{
    if (p != nullptr)
        p->prepare (deviceSampleRate.load(), deviceBlockSize.load());
    player.store (p);
}

void AudioEngine::stopDevice()
{
    // After removeAudioCallback returns the manager calls us no more; the guard covers a
    // callback that a device might still be finishing.
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
    while (callbackGuard.load() != 0)
        std::this_thread::yield();
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                    float* const* outputs, int numOutputs, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    int expected = 0;
    while (! callbackGuard.compare_exchange_weak (expected, 1))
        expected = 0;

    if (outputs != nullptr && numOutputs > 0 && numSamples > 0)
    {
        if (auto* p = player.load())
        {
            p->renderBlock (outputs, numOutputs, numSamples, deviceSampleRate.load());

            // Paused or stopped, the chain would only process silence: once its tail has played
            // out (which also empties its look-ahead for the next start) it rests, and the
            // meters fall on the silent output.
            const bool playing = p->isPlaying();
            const bool chainAtRest = ! playing && samplesSinceStop >= chainTailSeconds * deviceSampleRate.load();
            if (playing)
                samplesSinceStop = 0.0;
            else if (! chainAtRest)
                samplesSinceStop += numSamples;

            auto* proc = processor.get();
            const bool live = proc != nullptr && proc->mode.load() == realtimeMode;
            // The reference is neither the track nor its master: no chain, no live figure.
            const bool hearingReference = p->playingReference.load();
            const bool chainRuns = live && proc->chainOn.load() && ! chainAtRest && ! hearingReference;
            // Stopped, the source is silence, which the gated loudness ignores anyway.
            if (live && playing && ! hearingReference)
                loudnessMatch.measureLiveSource (outputs, numOutputs, numSamples);
            if (chainRuns)
            {
                proc->processBlock (const_cast<const float**> (inputs), numInputs,
                                    const_cast<float**> (outputs), numOutputs, numSamples);
                loudnessMatch.measureLiveMaster (outputs, numOutputs, numSamples);
            }

            if (proc != nullptr)
            {
                // Live, the loudness measured so far; otherwise the last run's figures.
                const float source = live ? loudnessMatch.liveSourceLufs() : proc->runLoudness.sourceLufs.load();
                const float master = live ? loudnessMatch.liveMasterLufs() : proc->runLoudness.masterLufs.load();
                const bool hearingMaster = live ? proc->chainOn.load() : p->playingProcessed.load();
                const auto heard = hearingReference ? LoudnessMatch::Heard::reference
                                   : hearingMaster  ? LoudnessMatch::Heard::master
                                                    : LoudnessMatch::Heard::source;
                loudnessMatch.apply (outputs, numOutputs, numSamples, heard, source, master);
            }

            // Live, the panel shows what is heard: the master with the chain on, the
            // unprocessed track with it off (A), until the chain's tail has played out.
            const bool heardLive = live && ! chainAtRest;
            if (auto* display = realTimeDisplay.get(); heardLive && display != nullptr && numOutputs >= 2)
                display->processAudioBlock (outputs, numSamples);
        }

        if (auto* context = liveContext.load())
        {
            const int channels = std::min (VisualContext::numChannels, numOutputs);
            for (int c = 0; c < channels; ++c)
            {
                const float* samples = outputs[c];
                if (samples == nullptr)
                    continue;

                auto& low = context->peaks[(size_t) (2 * c)];
                auto& high = context->peaks[(size_t) (2 * c + 1)];
                float lowest = low.load (std::memory_order_relaxed);
                float highest = high.load (std::memory_order_relaxed);
                for (int i = 0; i < numSamples; ++i)
                {
                    const float x = samples[i];
                    if (! (x > lowest))
                        lowest = x;
                    if (! (highest > x))
                        highest = x;
                }
                low.store (lowest, std::memory_order_relaxed);
                high.store (highest, std::memory_order_relaxed);
            }
        }
    }

    callbackGuard.fetch_sub (1);
}

void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    const double rate = device->getCurrentSampleRate();
    // A device that reports no rate keeps the previous one rather than a division by zero.
    if (rate > 0.0)
        deviceSampleRate.store (rate);

    if (const int block = device->getCurrentBufferSizeSamples(); block > 0)
        deviceBlockSize.store (block);

    if (processor != nullptr)
        processor->prepareToPlay (deviceSampleRate.load());
    if (auto* p = player.load())
        p->prepare (deviceSampleRate.load(), deviceBlockSize.load());

    {
        // The match's meters are resized: no callback may run meanwhile.
        int expected = 0;
        while (! callbackGuard.compare_exchange_weak (expected, 1))
            expected = 0;
        loudnessMatch.prepare (deviceSampleRate.load());
        callbackGuard.fetch_sub (1);
    }

    auto fresh = std::make_shared<VisualContext> (deviceSampleRate.load());
    auto previous = std::atomic_exchange (&visualContext, fresh);
    liveContext.store (fresh.get());
    // A callback that picked up the previous record before the swap finishes with it first.
    while (callbackGuard.load() != 0)
        std::this_thread::yield();
    previous.reset();

    if (realTimeDisplay != nullptr)
        realTimeDisplay->setDeviceSampleRate (deviceSampleRate.load());
}
