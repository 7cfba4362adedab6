/*
 * Turns button presses, mode switches and seeks into changes of one shared playback source. In
 * process mode A and B swap the buffer being played; in realtime mode both play the source buffer
 * and differ in whether the processor's chain is on. REF plays a separately held reference track
 * in either mode, with the chain off. Buffer changes go through setSource, which also records what
 * kind of buffer is playing, and later decisions rely on those flags.
 */
#include "ui/widgets/PlayerComponent.h"

#include "engine/AudioEngine.h"

#include <cmath>

namespace
{
// A null buffer and one of zero length both count as nothing to play.
bool holdsSamples (const std::shared_ptr<juce::AudioBuffer<float>>& b)
{
    return b != nullptr && b->getNumSamples() > 0;
}
}

PlayerComponent::PlayerComponent()
{
    // Positions are fixed here because resized() does nothing. The strip leaves gaps of 5: PLAY
    // ends at 40, the knob runs from 45 to 70, and A starts at 75.
    volumeKnob.setBounds (45, 0, 25, 25);
    volumeKnob.name = "Volume";
    volumeKnob.setRange (0.0f, 1.0f, 0.001f);
    volumeKnob.setValue (1.0f);
    // Read after setValue, so the start value is the normalised form of full volume.
    volumeKnob.startValue = volumeKnob.normalisedValue;
    volumeKnob.outerColour = juce::Colour (0xf0000000);
    volumeKnob.listener = this;
    volumeKnob.setTooltip ("Playback volume (double click: full)");
    addAndMakeVisible (volumeKnob);

    const juce::Colour black (0xff000000), white (0xffffffff);
    playButton.setBounds (0, 0, 40, 25);
    playButton.setText ("PLAY");
    playButton.setScheme ({ juce::Colour (0xff114422), juce::Colour (0xff228844), juce::Colour (0xff228844),
                            juce::Colour (0xff44ff44), black, juce::Colour (0xff44ff44), 1.5f });

    sourceButton.setBounds (75, 0, 25, 25);
    sourceButton.setText ("A");
    sourceButton.setScheme ({ juce::Colour (0xff111144), juce::Colour (0xf22433bb), juce::Colour (0xf22433bb),
                              juce::Colour (0xff2288ff), black, white, 0.0f });

    processedButton.setBounds (105, 0, 25, 25);
    processedButton.setText ("B");
    processedButton.setScheme ({ juce::Colour (0xff441111), juce::Colour (0xffbb2222), juce::Colour (0xffbb2222),
                                 juce::Colour (0xffff4444), black, white, 0.0f });

    referenceButton.setBounds (135, 0, 30, 25);
    referenceButton.setText ("REF");
    referenceButton.setScheme ({ juce::Colour (0xff2a3311), juce::Colour (0xff6f8f12), juce::Colour (0xff6f8f12),
                                 juce::Colour (0xff91bf16), black, white, 0.0f });
    referenceButton.setTooltip ("Play the reference track (load one with REFERENCE)");

    for (auto* b : { &playButton, &sourceButton, &processedButton, &referenceButton })
    {
        // The buttons stay disabled until there is something for them to play; the volume knob can
        // be used from the start.
        b->setToggled (false);
        b->setEnabled (false);
        b->listener = this;
        addAndMakeVisible (*b);
    }
}

PlayerComponent::~PlayerComponent() = default;

double PlayerComponent::heardPosition() const
{
    const double pos = playback.position.load();
    // The latency matters just while the live chain is in the path; otherwise the play position is
    // already what is heard.
    if (processor == nullptr || processor->mode.load() != realtimeMode || ! processor->chainOn.load())
        return pos;

    const double deviceRate = deviceSampleRate();
    // Latency counts device samples while the position counts buffer frames. At a device rate of
    // 48000 and a buffer rate of 44100 the ratio is 0.91875, so 4800 samples of latency become
    // 4410 frames. The result is held at 0 for the time before the first processed sound comes
    // out.
    const double ratio = playback.bufferSampleRate / (deviceRate > 0.0 ? deviceRate : 44100.0);
    return std::max (0.0, pos - processor->getLatencySamples() * ratio);
}

bool PlayerComponent::takeNewBlocks()
{
    const int counter = playback.blockCounter.load();
    // Tests for a difference, not for growth by one, so several blocks since the last poll give a
    // single true.
    if (counter == lastShownBlockCounter)
        return false;
    lastShownBlockCounter = counter;
    return true;
}

double PlayerComponent::deviceSampleRate() const
{
    return engine != nullptr ? engine->deviceSampleRate.load() : 44100.0;
}

void PlayerComponent::setSource (std::shared_ptr<juce::AudioBuffer<float>> newBuffer, double sampleRate)
{
    // Both flags compare pointers, not contents, and must be set before std::move empties
    // newBuffer. A null buffer clears both.
    playback.playingProcessed = processor != nullptr && newBuffer != nullptr && newBuffer == processor->processedBuffer;
    playback.playingReference = newBuffer != nullptr && newBuffer == reference;
    playback.setSource (std::move (newBuffer), sampleRate);
}

void PlayerComponent::switchTo (Side side)
{
    if (side == Side::reference)
    {
        // Without a reference the current buffer and the lit button stay as they are.
        if (! holdsSamples (reference))
            return;
        showActiveSource (&referenceButton);
        setSource (reference, referenceRate);
        return;
    }
    if (processor == nullptr)
        return;
    const bool source = side == Side::source;
    // Each buffer travels with its own sample rate, since the master's may differ from the
    // source's.
    showActiveSource (source ? &sourceButton : &processedButton);
    if (source)
        setSource (processor->sourceBuffer, processor->sourceSampleRate);
    else
        setSource (processor->processedBuffer, processor->processedSampleRate);
}

void PlayerComponent::showActiveSource (TbButton* button)
{
    // Comparing all three against the same pointer leaves at most one lit; null turns them all
    // off.
    sourceButton.setToggled (button == &sourceButton);
    processedButton.setToggled (button == &processedButton);
    referenceButton.setToggled (button == &referenceButton);
}

void PlayerComponent::setReference (std::shared_ptr<juce::AudioBuffer<float>> buffer, double sampleRate, float integratedLufs)
{
    const bool wasPlaying = playback.playingReference.load();
    // A buffer without samples or without a positive rate counts as no reference: the rate returns
    // to 44100, the match is told the loudness is unknown, and REF is disabled.
    reference = holdsSamples (buffer) && sampleRate > 0.0 ? std::move (buffer) : nullptr;
    referenceRate = reference != nullptr ? sampleRate : 44100.0;
    if (engine != nullptr)
        engine->loudnessMatch.setReferenceLoudness (reference != nullptr ? integratedLufs : LoudnessMatch::unknown);
    referenceButton.setEnabled (reference != nullptr);
    // A reference replaced while heard: the new one goes on from the same time.
    if (wasPlaying && reference != nullptr)
        setSource (reference, referenceRate);
    else if (wasPlaying)
        referenceButton.setToggled (false);
}

void PlayerComponent::resetForNewFile()
{
    // REF is left out of this loop because it must stay enabled while a reference is loaded.
    for (auto* b : { &sourceButton, &processedButton, &playButton })
    {
        b->setToggled (false);
        b->setEnabled (false);
    }
    // The reference outlives the track.
    referenceButton.setToggled (false);
    playback.clear();
    if (engine != nullptr)
        engine->loudnessMatch.restartLiveMeasurement();
}

void PlayerComponent::stop()
{
    playback.playState = stopped;
    playButton.setToggled (false);
}

void PlayerComponent::seek (double newPosition)
{
    // Counts as a rendered block, so takeNewBlocks answers true and the playheads move even while
    // nothing is playing.
    playback.blockCounter.fetch_add (1);
    playback.setPosition (newPosition);
}

void PlayerComponent::enterRealtimeMode()
{
    if (processor == nullptr)
        return;
    // The live chain is fed from the source buffer, so a processed buffer or the reference gives
    // way to it. With no source, a playing reference is removed instead of being run through the
    // chain.
    if (holdsSamples (processor->sourceBuffer))
        setSource (processor->sourceBuffer, processor->sourceSampleRate);
    else if (playback.playingReference.load())
        playback.clear();
    processor->chainOn = true;
    // The live figures start again with the mode: the chain's settings may have changed.
    if (engine != nullptr)
        engine->loudnessMatch.restartLiveMeasurement();
    // Enabled without looking at the buffers, because here A and B switch the chain. B is lit to
    // agree with chainOn set above.
    sourceButton.setEnabled (true);
    processedButton.setEnabled (true);
    showActiveSource (&processedButton);
}

void PlayerComponent::enterProcessMode()
{
    if (processor == nullptr)
        return;
    sourceButton.setEnabled (holdsSamples (processor->sourceBuffer));
    sourceButton.setToggled (true);
    // B needs a finished master in this mode, unlike in realtime mode.
    processedButton.setEnabled (holdsSamples (processor->processedBuffer));
    processedButton.setToggled (false);
    referenceButton.setToggled (false);
    // Process mode starts on A: the player leaves the reference for the track.
    if (playback.playingReference.load())
    {
        if (holdsSamples (processor->sourceBuffer))
            setSource (processor->sourceBuffer, processor->sourceSampleRate);
        else
            playback.clear();
    }
}

void PlayerComponent::buttonClicked (TbButton* button)
{
    // PLAY is handled ahead of the checks below, since playAction decides by the buffer and needs
    // no processor once one is set.
    if (button == &playButton)
    {
        playAction();
        return;
    }

    if (button != &sourceButton && button != &processedButton && button != &referenceButton)
        return;
    // A disabled button still reports its press; it does nothing here.
    if (! button->isEnabled() || processor == nullptr)
        return;

    if (button == &referenceButton)
    {
        // Turned off before the buffer changes, so that the reference is heard without the track's
        // processing.
        if (processor->mode.load() == realtimeMode)
            processor->chainOn = false;
        switchTo (Side::reference);
        message ("REFERENCE", referenceButton);
        notifyHighlight();
        return;
    }

    const bool source = button == &sourceButton;
    if (processor->mode.load() == realtimeMode)
    {
        // Back from the reference: the live chain plays the track again.
        if (playback.playingReference.load() && holdsSamples (processor->sourceBuffer))
            setSource (processor->sourceBuffer, processor->sourceSampleRate);
        showActiveSource (button);
        // A bypasses the chain and B plays through it; the buffer and the position stay the same,
        // so the comparison runs without a jump.
        processor->chainOn = ! source;
        message (source ? "CHAIN OFF" : "CHAIN ON", *button);
    }
    else
    {
        switchTo (source ? Side::source : Side::processed);
    }

    notifyHighlight();
}

void PlayerComponent::playAction()
{
    if (playback.isPlaying())
    {
        playButton.setToggled (false);
        playback.playState = paused;
    }
    else
    {
        // With no buffer chosen yet, as after a new file, the first press starts on A.
        if (playback.buffer == nullptr && sourceButton.isEnabled() && processor != nullptr && processor->sourceBuffer != nullptr)
        {
            switchTo (Side::source);
            notifyHighlight();
        }

        // Tested again because the step above may have supplied a buffer. If there is still none,
        // the button stays dark and the play state is unchanged.
        if (playback.buffer != nullptr)
        {
            playButton.setToggled (true);
            playback.playState = playing;
        }
    }
}

void PlayerComponent::knobValueChanged (TbKnob* knob)
{
    if (knob != &volumeKnob)
        return;
    const float v = knob->normalisedValue;
    playback.volume = v;
    // A value of 0.756 is shown as "Vol: 76%", while playback gets the unrounded figure.
    message ("Vol: " + juce::String ((int) std::round (v * 100.0f)) + "%", volumeKnob);
}

void PlayerComponent::notifyHighlight()
{
    // The callbacks are optional, so the player also works before the scene has set them.
    if (updateWaveformHighlight)
        updateWaveformHighlight();
}

void PlayerComponent::message (const juce::String& text, const juce::Component& about)
{
    if (showMessage)
        showMessage (text, &about);
}
