/*
 * Plays one audio buffer into the device's outputs and keeps three buttons and a volume knob in
 * step with it. The audio thread calls renderBlock, which reads the buffer at a fractional
 * position, scales it and stores the position for the next block; the message thread swaps the
 * buffer or moves the position under the same lock. Play state, volume and loop bounds are atomics
 * and cross without it. Clicks on "A" and "B" reach buttonClicked, which flips the processor's
 * chainOn in realtime mode or hands setSource another buffer otherwise. Positions count frames of
 * the current buffer.
 */
#include "engine/PlayerComponent.h"

#include "engine/AudioEngine.h"

#include <cmath>

namespace
{
bool holdsSamples (const std::shared_ptr<juce::AudioBuffer<float>>& b)
{
    return b != nullptr && b->getNumSamples() > 0;
}
}

PlayerComponent::PlayerComponent()
{
    volumeKnob.setBounds (45, 0, 25, 25);
    volumeKnob.name = "Volume";
    volumeKnob.setRange (0.0f, 1.0f, 0.001f);
    volumeKnob.setValue (1.0f);
    volumeKnob.startValue = volumeKnob.normalisedValue;
    volumeKnob.outerColour = juce::Colour (0xf0000000);
    volumeKnob.listener = this;
    addAndMakeVisible (volumeKnob);

    playButton.setBounds (0, 0, 40, 25);
    playButton.setText ("PLAY");
    playButton.normalFill = juce::Colour (0xff114422);
    playButton.normalBorder = juce::Colour (0xff228844);
    playButton.hoverFill = juce::Colour (0xff228844);
    playButton.hoverText = juce::Colour (0xffffffff);
    playButton.onFill = juce::Colour (0xff44ff44);
    playButton.onBorder = juce::Colour (0xff44ff44);

    sourceButton.setBounds (75, 0, 25, 25);
    sourceButton.setText ("A");
    sourceButton.normalFill = juce::Colour (0xff111144);
    sourceButton.normalBorder = juce::Colour (0xf22433bb);
    sourceButton.hoverFill = juce::Colour (0xf22433bb);
    sourceButton.hoverText = juce::Colour (0xffffffff);
    sourceButton.onFill = juce::Colour (0xff2288ff);
    sourceButton.borderThickness = 0.0f;

    processedButton.setBounds (105, 0, 25, 25);
    processedButton.setText ("B");
    processedButton.normalFill = juce::Colour (0xff441111);
    processedButton.normalBorder = juce::Colour (0xffbb2222);
    processedButton.hoverFill = juce::Colour (0xffbb2222);
    processedButton.hoverText = juce::Colour (0xffffffff);
    processedButton.onFill = juce::Colour (0xffff4444);
    processedButton.borderThickness = 0.0f;

    for (auto* b : { &playButton, &sourceButton, &processedButton })
    {
        b->toggled = false;
        b->setEnabled (false);
        b->listener = this;
        b->refreshColours();
        addAndMakeVisible (*b);
    }
}

PlayerComponent::~PlayerComponent() = default;

void PlayerComponent::renderBlock (const float* const*, int, float* const* outputs, int numOutputs, int numSamples) noexcept
{
    if (outputs == nullptr || numOutputs <= 0 || numSamples <= 0)
        return;

    // Held for the whole block: the raw pointer taken from buffer below stays valid because
    // setSource and resetForNewFile cannot swap the buffer out meanwhile.
    std::lock_guard<std::mutex> guard (lock);

    // Clearing first makes each early exit below silent, and also the rest of a block in which the
    // track ends.
    for (int i = 0; i < numOutputs; ++i)
        if (outputs[i] != nullptr)
            juce::FloatVectorOperations::clear (outputs[i], numSamples);

    auto* source = buffer.get();
    const int length = source != nullptr ? source->getNumSamples() : 0;
    double pos = position.load();

    if (loopSelection.load() && source != nullptr)
    {
        // With 1000 frames and a selection of 0.2 to 0.5, s is 200 and e is 500: a position of 600
        // becomes 200. The test runs once per block, not per sample.
        const double s = length * selectionStart.load();
        const double e = length * selectionEnd.load();
        if (pos >= e)
            pos = s;
        // A position before the selection first goes to its end; the next block wraps it.
        if (s > pos)
            pos = e;
        // Stored before the play state is checked, so the position is brought to the loop even
        // while paused or stopped.
        position.store (pos);
    }

    if (playState.load() != playing || source == nullptr)
        return;

    // The ratio is buffer frames per device frame: a 96000 Hz buffer on a 48000 Hz device gives
    // 2.0. A missing engine or a rate of zero or less falls back to 44100.
    const double deviceRate = engine != nullptr ? engine->deviceSampleRate.load() : 44100.0;
    const double ratio = bufferSampleRate / (deviceRate > 0.0 ? deviceRate : 44100.0);
    const float gain = volume.load();
    const int sourceChannels = source->getNumChannels();
    // Interpolation reads up to index + 2, so with 100 frames the last position is 98.0: anything
    // between 97 and 98 reaches no further than frame 99.
    const double lastPlayable = (double) length - 2.0;
    bool ended = false;

    for (int i = 0; i < numOutputs; ++i)
    {
        float* out = outputs[i];
        if (out == nullptr || sourceChannels == 0)
            continue;
        // Outputs beyond the buffer's channels repeat channel 0, so a mono track is heard on both
        // sides.
        const float* in = source->getReadPointer (i <= sourceChannels - 1 ? i : 0);

        for (int k = 0; k < numSamples; ++k)
        {
            const double t = k * ratio + pos;
            if (t > lastPlayable)
            {
                ended = true;
                break;
            }

            if (ratio == 1.0)
            {
                out[k] = in[(int) (k + pos)] * gain;
                continue;
            }

            const double f = std::floor (t);
            const double u = t - f;
            const int index = (int) f;
            const auto at = [in, length] (int j) { return in[juce::jlimit (0, length - 1, j)]; };
            const float y0 = at (index);
            float value = y0;
            if (u != 0.0)
            {
                // A cubic Bezier curve from y0 to y1. For the samples 0, 1, 2, 3 the control
                // points are 2 and 1, and at u = 0.5 the value is 0.125 + 0.75 + 0.375 + 0.25 =
                // 1.5.
                const float before = at (index - 1);
                const float y1 = at (index + 1);
                const float after = at (index + 2);
                // Inner control points continue the neighbouring slopes.
                const float c0 = 2.0f * y0 - before;
                const float c1 = 2.0f * y1 - after;
                const double v = 1.0 - u;
                value = (float) (v * v * v * y0 + 3.0 * v * v * u * c0 + 3.0 * v * u * u * c1 + u * u * u * y1);
            }
            out[k] = value * gain;
        }
    }

    // Checked again because the message thread may have paused or stopped during the loop; the
    // position then stays where this block began. At the end of the track it returns to 0 and
    // playState stays playing.
    if (playState.load() == playing)
    {
        blockCounter.fetch_add (1);
        position.store (ended ? 0.0 : pos + numSamples * ratio);
    }
}

double PlayerComponent::heardPosition() const
{
    const double pos = position.load();
    if (processor == nullptr || processor->mode.load() != realtimeMode || ! processor->chainOn.load())
        return pos;

    // The latency counts device samples and the position buffer frames: 480 samples of latency
    // take off 960 frames for a 96000 Hz buffer on a 48000 Hz device.
    const double deviceRate = engine != nullptr ? engine->deviceSampleRate.load() : 44100.0;
    const double ratio = bufferSampleRate / (deviceRate > 0.0 ? deviceRate : 44100.0);
    return std::max (0.0, pos - processor->getLatencySamples() * ratio);
}

void PlayerComponent::setSource (std::shared_ptr<juce::AudioBuffer<float>> newBuffer, double sampleRate)
{
    // Compared before the swap below, after which newBuffer holds the old buffer.
    playingProcessed = processor != nullptr && newBuffer != nullptr && newBuffer == processor->processedBuffer;
    {
        std::lock_guard<std::mutex> guard (lock);
        // Keeps the time, not the frame: frame 48000 at 48000 Hz becomes 96000 at 96000 Hz. It
        // must run before bufferSampleRate is overwritten.
        position.store (position.load() * sampleRate / bufferSampleRate);
        std::swap (buffer, newBuffer);
        bufferSampleRate = sampleRate;
    }
    // The buffer given up is released here, outside the lock: freeing a track may take a
    // while and the audio thread must not wait for it.
}

void PlayerComponent::showActiveSource (TbButton* button)
{
    sourceButton.toggled = button == &sourceButton;
    processedButton.toggled = button == &processedButton;
    sourceButton.refreshColours();
    processedButton.refreshColours();
}

void PlayerComponent::resetForNewFile()
{
    playState = stopped;
    for (auto* b : { &sourceButton, &processedButton, &playButton })
    {
        b->toggled = false;
        b->setEnabled (false);
        b->refreshColours();
    }

    std::shared_ptr<juce::AudioBuffer<float>> previous;
    {
        std::lock_guard<std::mutex> guard (lock);
        std::swap (buffer, previous);
        position.store (0.0);
    }
    playingProcessed = false;
    if (engine != nullptr)
        engine->loudnessMatch.restartLiveMeasurement();
}

void PlayerComponent::setPosition (double newPosition)
{
    std::lock_guard<std::mutex> guard (lock);
    position.store (newPosition);
}

void PlayerComponent::enterRealtimeMode()
{
    if (processor == nullptr)
        return;
    // In this mode the source buffer plays through the live chain, so "A" and "B" later switch
    // chainOn instead of the buffer.
    if (holdsSamples (processor->sourceBuffer))
        setSource (processor->sourceBuffer, processor->sourceSampleRate);
    processor->chainOn = true;
    // The live figures start again with the mode: the chain's settings may have changed.
    if (engine != nullptr)
        engine->loudnessMatch.restartLiveMeasurement();
    sourceButton.setEnabled (true);
    processedButton.setEnabled (true);
    showActiveSource (&processedButton);
}

void PlayerComponent::enterProcessMode()
{
    if (processor == nullptr)
        return;
    sourceButton.setEnabled (holdsSamples (processor->sourceBuffer));
    sourceButton.toggled = true;
    processedButton.setEnabled (holdsSamples (processor->processedBuffer));
    processedButton.toggled = false;
    sourceButton.refreshColours();
    processedButton.refreshColours();
}

void PlayerComponent::buttonClicked (TbButton* button)
{
    if (button == &playButton)
    {
        playAction();
        return;
    }

    if (button != &sourceButton && button != &processedButton)
        return;
    // A disabled button still reports its press; it does nothing here.
    if (! button->isEnabled() || processor == nullptr)
        return;

    const bool source = button == &sourceButton;
    showActiveSource (button);

    if (processor->mode.load() == realtimeMode)
    {
        processor->chainOn = ! source;
        message (source ? "CHAIN OFF" : "CHAIN ON", 1);
    }
    else if (source)
    {
        setSource (processor->sourceBuffer, processor->sourceSampleRate);
    }
    else
    {
        setSource (processor->processedBuffer, processor->processedSampleRate);
    }

    notifyHighlight();
}

void PlayerComponent::playAction()
{
    if (playState.load() == playing)
    {
        playButton.toggled = false;
        playState = paused;
    }
    else
    {
        // After resetForNewFile there is no buffer, so the first press loads the source, provided
        // "A" has been enabled. With nothing to play, the state stays as it was.
        if (buffer == nullptr && sourceButton.isEnabled() && processor != nullptr && processor->sourceBuffer != nullptr)
        {
            showActiveSource (&sourceButton);
            setSource (processor->sourceBuffer, processor->sourceSampleRate);
            notifyHighlight();
        }

        if (buffer != nullptr)
        {
            playButton.toggled = true;
            playState = playing;
        }
    }
    playButton.refreshColours();
}

void PlayerComponent::knobValueChanged (TbKnob* knob)
{
    if (knob != &volumeKnob)
        return;
    const float v = knob->normalisedValue;
    volume = v;
    message ("Vol: " + juce::String ((int) std::round (v * 100.0f)) + "%", 1);
}

void PlayerComponent::notifyHighlight()
{
    if (updateWaveformHighlight)
        updateWaveformHighlight();
}

void PlayerComponent::message (const juce::String& text, int corner)
{
    if (showMessage)
        showMessage (text, corner);
}
