#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Components::Modules
{

// Translucent overlay of a waveform view: the selected range lighter, the rest darker. A press
// on it removes the selection. [message thread]
class SelectionComponent : public juce::Component
{
public:
    SelectionComponent() = default;

    // Range as fractions of the width, in either order; shows the overlay.
    void setRange (double a, double b);

    void paint (juce::Graphics&) override;
    // "undo selection": hands over to onUndoSelection, or only hides this overlay without one.
    void mouseDown (const juce::MouseEvent&) override;

    juce::Colour insideColour { 0xffffffff };
    juce::Colour outsideColour { 0xff000000 };
    double rangeStart = 0.0;
    double rangeEnd = 0.0;
    // Set by the scene: clears the player's loop, its own flag and both views' overlays.
    std::function<void()> onUndoSelection;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SelectionComponent)
};

} // namespace Components::Modules
