#pragma once

#include "engine/IProcessor.h"
#include "ui/widgets/PlayerComponent.h"
#include "ui/displays/WaveFormView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Components::Modules
{

// The main scene's side of the two waveform views: a press seeks and, in process mode, plays
// the pressed view's buffer; a drag selects the range the player loops and the processor may
// process alone; a press on the selection removes it; the timer moves the playheads; the
// buffer being played is highlighted. The scene forwards the views' events here; the views
// and the player outlive this object.
// [message thread]
class WaveformInteraction
{
public:
    WaveformInteraction (WaveFormView& sourceView, WaveFormView& processedView, PlayerComponent& player,
                         std::shared_ptr<IProcessor> processor);
    ~WaveformInteraction();

    // The scene's mouseDown for a press forwarded by either view.
    void viewPressed (const juce::MouseEvent& e);
    // Every drag event of a press that began on either view.
    void waveformDragged (const juce::MouseEvent& e);
    // A press on either view's selection overlay.
    void undoSelection();
    // A new track has loaded: the playheads go to its start and the selection goes unless the
    // caller keeps it (a track of the same length).
    void resetForNewTrack (bool keepSelection);
    // The timer's playhead step: moves both playheads when the player rendered since last time.
    void updatePlayheads();
    // Dims the view whose buffer is not being played (process mode).
    void updateWaveformHighlight();

    // 1 while a selection exists; the scene's PROCESS reads it.
    int hasSelection = 0;

private:
    static int samplesOf (const std::shared_ptr<juce::AudioBuffer<float>>& buffer);
    void placePlayheads (double x);

    WaveFormView& sourceView;
    WaveFormView& processedView;
    PlayerComponent& player;
    std::shared_ptr<IProcessor> processor;
};

} // namespace Components::Modules
