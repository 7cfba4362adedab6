#pragma once

#include "engine/BlockAnalyser.h"
#include "engine/IProcessor.h"
#include "engine/LoudnessMatch.h"
#include "engine/PlaybackSource.h"
#include "engine/VisualContext.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

// The program's one connection to the sound card. Per device block the playback source fills
// the output, the realtime chain runs over it (realtime mode, chain on), the analyser (the
// real-time display) is fed, and each channel's running minimum and maximum go to the current
// VisualContext.
class AudioEngine : public juce::AudioIODeviceCallback
{
public:
    explicit AudioEngine (std::shared_ptr<IProcessor> processorToUse);
    // Stops the device and waits for the last callback before any member is released.
    ~AudioEngine() override;

    // [message thread] Opens the system's default output device (0 inputs, 2 outputs) and
    // registers the engine as its callback. Without a device the program runs silent.
    void startDefaultDevice();
    // [message thread] Unregisters the engine, closes the device and waits until no callback
    // runs. Safe to call more than once.
    void stopDevice();

    // [audio thread]
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    // [message thread] Records the rate, prepares the processor, makes a new VisualContext
    // and tells the analyser the rate.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    // [message thread] The record of the running device; empty before any device started.
    // The master meter asks again on each refresh, so it follows device changes.
    std::shared_ptr<VisualContext> getVisualContext() const { return std::atomic_load (&visualContext); }

    juce::AudioDeviceManager deviceManager;
    // 44100 until a device starts, so a switch to realtime mode without a device still
    // prepares the processor at a usable rate.
    std::atomic<double> deviceSampleRate { 44100.0 };
    // The running device's block size; 512 until a device starts.
    std::atomic<int> deviceBlockSize { 512 };
    // [message thread] Prepares the player for the running device (or the default rate) and
    // hands it to the callback; nullptr takes it away.
    void attachPlayer (PlaybackSource* p);

    // The player's source; set by attachPlayer while callbacks may already run (or directly
    // before the device starts, which prepares it).
    std::atomic<PlaybackSource*> player { nullptr };
    // Set before the device starts.
    std::shared_ptr<BlockAnalyser> realTimeDisplay;
    std::shared_ptr<IProcessor> processor;
    std::atomic<int> callbackGuard { 0 };
    // MATCH: both sides of A/B at the same loudness, applied to every block after the chain.
    LoudnessMatch loudnessMatch;
    // How long the realtime chain keeps running after playback stops, for its tail.
    static constexpr double chainTailSeconds = 0.5;

private:
    // Published with atomic_store; read through getVisualContext().
    std::shared_ptr<VisualContext> visualContext;
    // What the audio thread reads: a plain pointer, so the callback takes no lock. The record
    // it points to is kept alive by visualContext until no callback can still see it.
    std::atomic<VisualContext*> liveContext { nullptr };
    // [audio thread] Samples played since the player last played, counted up to the tail.
    double samplesSinceStop = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};
