/*
 * Turns presses and drags on the two waveform strips into seeks, buffer switches and loop ranges,
 * and places the playheads. Positions on either strip are taken as fractions of the source view's
 * width and scaled by the player's current length, so both strips must share one width. A drag
 * sets the range in the processor, both selection overlays and the player's loop together;
 * undoSelection() ends the loop and hides the overlays.
 */
#include "ui/displays/WaveformInteraction.h"

#include <cmath>
#include <iostream>

namespace Components::Modules
{

WaveformInteraction::WaveformInteraction (WaveFormView& source, WaveFormView& processed, PlayerComponent& playerToDrive,
                                          std::shared_ptr<IProcessor> sharedProcessor)
    : sourceView (source), processedView (processed), player (playerToDrive), processor (std::move (sharedProcessor))
{
    // The callbacks hold this object's address and the views outlive it, so the destructor has to
    // clear them.
    for (auto* view : { &sourceView, &processedView })
    {
        view->selection.onUndoSelection = [this] { undoSelection(); };
        view->onDrag = [this] (const juce::MouseEvent& e) { waveformDragged (e); };
    }
}

WaveformInteraction::~WaveformInteraction()
{
    for (auto* view : { &sourceView, &processedView })
    {
        view->selection.onUndoSelection = nullptr;
        view->onDrag = nullptr;
    }
}

int WaveformInteraction::samplesOf (const std::shared_ptr<juce::AudioBuffer<float>>& buffer)
{
    return buffer != nullptr ? buffer->getNumSamples() : 0;
}

void WaveformInteraction::viewPressed (const juce::MouseEvent& e)
{
    // The view's buffer goes to the player first: after a load the player holds nothing until
    // then, and a seek before it would be lost (the first click seemed ignored).
    if (processor->mode.load() != realtimeMode)
    {
        using Side = PlayerComponent::Side;
        // Switches only for a press on this very view, when the view holds more than one sample,
        // its button is enabled and the player does not play the target already.
        const auto switchTo = [&] (WaveFormView& view, TbButton& button, const std::shared_ptr<juce::AudioBuffer<float>>& target, Side side)
        {
            if (e.eventComponent != &view || samplesOf (view.buffer) <= 1 || ! button.isEnabled() || player.plays (target))
                return;
            player.switchTo (side);
            updateWaveformHighlight();
        };
        switchTo (processedView, player.processedButton, processor->processedBuffer, Side::processed);
        switchTo (sourceView, player.sourceButton, processor->sourceBuffer, Side::source);
    }

    // Read after the switch, so that the seek scales to the buffer now playing: x = 200 of 800
    // pixels in 441000 samples seeks to 110250.
    const int length = player.playback.length();
    const int width = sourceView.getWidth();
    if (length > 0 && processor->numSamples > 1 && width > 0)
        player.seek ((double) e.x / width * length);
}

void WaveformInteraction::waveformDragged (const juce::MouseEvent& e)
{
    const double W = sourceView.getWidth();
    if (W <= 0.0)
        return;

    const int downX = juce::roundToInt (e.mouseDownPosition.x);
    const int dx = juce::roundToInt (e.position.x - e.mouseDownPosition.x);
    double t = downX / W;
    double u = (downX + dx) / W;
    // A drag that rounds to no whole pixel leaves an existing selection as it was.
    if (t == u)
        return;

    // A drag may leave the view; its end then sticks to the edge. With W = 800, a press at 600
    // dragged to 900 gives 0.75 to 1.0.
    t = juce::jlimit (0.0, 1.0, t);
    u = juce::jlimit (0.0, 1.0, u);

    const double low = juce::jmin (t, u);
    const double high = juce::jmax (t, u);

    auto& playback = player.playback;
    const int N = playback.length();
    if (N > 0 && ! playback.isPlaying())
    {
        // A stopped playhead outside the new range jumps to the range's start; a playing one is
        // left alone here.
        const double p = playback.position.load() / N;
        if (p < low || p > high)
        {
            playback.setPosition (N * low);
            const int x = (int) (playback.position.load() / N * W);
            for (auto* view : { &sourceView, &processedView })
                view->playhead.setBounds (x, 0, 2, view->getHeight());
        }
    }

    processor->setSelectionRange (low, high);
    sourceView.selection.setRange (t, u);
    processedView.selection.setRange (t, u);
    hasSelection = 1;
    playback.loopBetween (low, high);
}

void WaveformInteraction::undoSelection()
{
    player.playback.stopLooping();
    hasSelection = 0;
    sourceView.selection.setVisible (false);
    processedView.selection.setVisible (false);
}

void WaveformInteraction::resetForNewTrack (bool keepSelection)
{
    placePlayheads (0.0);
    if (! keepSelection && hasSelection != 0)
        undoSelection();
}

void WaveformInteraction::updatePlayheads()
{
    if (! player.takeNewBlocks())
        return;

    const int N = player.playback.length();
    const double x = N > 0 ? player.heardPosition() / N * sourceView.getWidth() : 0.0;
    placePlayheads (x);
}

void WaveformInteraction::placePlayheads (double x)
{
    // The line is two pixels wide, so one pixel to the left centres it on x.
    for (auto* view : { &sourceView, &processedView })
        view->playhead.setBounds ((int) (x - 1.0), 0, 2, view->getHeight());
}

void WaveformInteraction::updateWaveformHighlight()
{
    if (processor->mode.load() == realtimeMode)
    {
        sourceView.setAlpha (1.0f);
        return;
    }

    // With just one of the buffers available, the source strip stays bright.
    const bool processedPlays = player.sourceButton.isEnabled() && player.processedButton.isEnabled()
                                && player.processedButton.toggled;
    sourceView.setAlpha (processedPlays ? 0.5f : 1.0f);
    processedView.setAlpha (processedPlays ? 1.0f : 0.5f);
}

} // namespace Components::Modules
