#pragma once

#include "engine/AudioEngine.h"
#include "ui/widgets/PlayerComponent.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cmath>
#include <memory>
#include <vector>

namespace enginetest
{
// A device that exists only to report its rate to audioDeviceAboutToStart.
class FakeDevice : public juce::AudioIODevice
{
public:
    explicit FakeDevice (double r) : juce::AudioIODevice ("fake", "fake"), rate (r) {}

    juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    double rate;
};

// sin(2 pi f t) * amplitude sampled at `rate`, the same on every channel, so buffers at
// different rates carry the same signal in time.
inline std::shared_ptr<juce::AudioBuffer<float>> toneBuffer (int channels, double seconds, double rate,
                                                             double frequency, float amplitude)
{
    const int length = (int) std::lround (seconds * rate);
    auto b = std::make_shared<juce::AudioBuffer<float>> (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b->setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
    return b;
}

// Distinct value per sample and channel: sample i of channel c is (i + 1) / 8192 + c.
inline std::shared_ptr<juce::AudioBuffer<float>> rampBuffer (int channels, int length)
{
    auto b = std::make_shared<juce::AudioBuffer<float>> (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b->setSample (c, i, (float) (i + 1) / 8192.0f + (float) c);
    return b;
}

// Amplitude and phase of the component at `frequency` in samples[start, start + length),
// by correlation with a sine and a cosine.
struct Tone
{
    double amplitude = 0.0;
    double phase = 0.0;
};

inline Tone fitTone (const float* samples, int start, int length, double frequency, double rate)
{
    double s = 0.0, c = 0.0;
    for (int i = start; i < start + length; ++i)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * frequency * i / rate;
        s += samples[i] * std::sin (w);
        c += samples[i] * std::cos (w);
    }
    return { 2.0 * std::hypot (s, c) / length, std::atan2 (c, s) };
}

// Smallest difference of two angles.
inline double angleBetween (double a, double b)
{
    return std::abs (std::remainder (a - b, 2.0 * juce::MathConstants<double>::pi));
}

// A processor, engine and player wired as the main component wires them, minus the scene.
struct Rig
{
    explicit Rig (std::shared_ptr<IProcessor> p = std::make_shared<IProcessor>())
        : processor (std::move (p)), engine (std::make_shared<AudioEngine> (processor))
    {
        player.processor = processor;
        player.engine = engine;
        engine->player = &player.playback;
        player.showMessage = [this] (const juce::String& text, const juce::Component* about) { messages.push_back ({ text, about }); };
    }

    ~Rig() { engine->stopDevice(); }

    void startDevice (double rate)
    {
        FakeDevice device (rate);
        engine->audioDeviceAboutToStart (&device);
    }

    void load (std::shared_ptr<juce::AudioBuffer<float>> source, double rate)
    {
        processor->sourceBuffer = std::move (source);
        processor->sourceSampleRate = rate;
        player.sourceButton.setEnabled (true);
        player.playButton.setEnabled (true);
    }

    void play() { player.buttonClicked (&player.playButton); }

    // One device block through the engine's callback.
    juce::AudioBuffer<float> block (int channels, int samples)
    {
        juce::AudioBuffer<float> out (channels, samples);
        out.clear();
        callback (out);
        return out;
    }

    void callback (juce::AudioBuffer<float>& out)
    {
        juce::AudioIODeviceCallbackContext context;
        engine->audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), out.getNumChannels(),
                                                  out.getNumSamples(), context);
    }

    struct Message
    {
        juce::String text;
        const juce::Component* about;
    };

    std::shared_ptr<IProcessor> processor;
    std::shared_ptr<AudioEngine> engine;
    PlayerComponent player;
    std::vector<Message> messages;
};
}
