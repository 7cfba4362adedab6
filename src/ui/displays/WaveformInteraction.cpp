#include "ui/displays/WaveformInteraction.h"

#include <cmath>
#include <iostream>

namespace Components::Modules
{

WaveformInteraction::WaveformInteraction (WaveFormView& source, WaveFormView& processed, PlayerComponent& playerToDrive,
                                          std::shared_ptr<IProcessor> sharedProcessor)
    : sourceView (source), processedView (processed), player (playerToDrive), processor (std::move (sharedProcessor))
{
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
    // Only this thread replaces the player's buffer, so reading it here needs no lock.
    const auto playing = player.buffer;
    const int width = sourceView.getWidth();

    if (playing != nullptr && processor->numSamples > 1 && width > 0)
    {
        player.blockCounter.fetch_add (1);
        player.setPosition ((double) e.x / width * samplesOf (playing));
    }

    if (processor->mode.load() == realtimeMode)
        return;

    const auto switchTo = [&] (WaveFormView& view, TbButton& button, const std::shared_ptr<juce::AudioBuffer<float>>& target, double rate)
    {
        if (e.eventComponent != &view || samplesOf (view.buffer) <= 1 || ! button.isEnabled() || player.buffer == target)
            return;
        player.showActiveSource (&button);
        player.setSource (target, rate);
        updateWaveformHighlight();
    };
    switchTo (processedView, player.processedButton, processor->processedBuffer, processor->processedSampleRate);
    switchTo (sourceView, player.sourceButton, processor->sourceBuffer, processor->sourceSampleRate);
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
    if (t == u)
        return;

    t = juce::jlimit (0.0, 1.0, t);
    u = juce::jlimit (0.0, 1.0, u);
    std::cout << t << ", " << u << std::endl;

    const double low = juce::jmin (t, u);
    const double high = juce::jmax (t, u);

    const auto playing = player.buffer;
    const int N = samplesOf (playing);
    if (playing != nullptr && N > 0 && player.playState.load() != PlayerComponent::playing)
    {
        const double p = player.position.load() / N;
        if (p < low || p > high)
        {
            player.setPosition (N * low);
            const int x = (int) (player.position.load() / N * W);
            for (auto* view : { &sourceView, &processedView })
                view->playhead.setBounds (x, 0, 2, view->getHeight());
        }
    }

    processor->selectionStart = low;
    processor->selectionEnd = high;
    sourceView.selection.setRange (t, u);
    processedView.selection.setRange (t, u);
    player.selectionStart = low;
    player.selectionEnd = high;
    hasSelection = 1;
    player.loopSelection = true;
}

void WaveformInteraction::undoSelection()
{
    player.loopSelection = false;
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
    const int counter = player.blockCounter.load();
    if (counter == player.lastShownBlockCounter.load())
        return;
    player.lastShownBlockCounter = counter;

    const int N = samplesOf (player.buffer);
    const double x = N > 0 ? player.heardPosition() / N * sourceView.getWidth() : 0.0;
    placePlayheads (x);
}

void WaveformInteraction::placePlayheads (double x)
{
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

    const bool processedPlays = player.sourceButton.isEnabled() && player.processedButton.isEnabled()
                                && player.processedButton.toggled;
    sourceView.setAlpha (processedPlays ? 0.5f : 1.0f);
    processedView.setAlpha (processedPlays ? 1.0f : 0.5f);
}

} // namespace Components::Modules
