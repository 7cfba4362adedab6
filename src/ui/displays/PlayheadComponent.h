#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Components::Modules
{

// The play-position marker of a waveform view: a thin light-green bar that lets presses through.
class PlayheadComponent : public juce::Component
{
public:
    PlayheadComponent();
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayheadComponent)
};

} // namespace Components::Modules
