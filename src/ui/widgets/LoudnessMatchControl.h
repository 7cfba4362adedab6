#pragma once

#include "ui/widgets/TbButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LoudnessMatch;

// The MATCH switch for the A/B comparison and the trim it applies ("B -6.8 dB"). [message thread]
class LoudnessMatchControl : public juce::Component,
                             private TbButtonListener
{
public:
    LoudnessMatchControl();

    // The engine's match, once the main component has wired it; nullptr before.
    void setMatch (LoudnessMatch* m);
    // Shows the trim for the figures now in use (polled by the scene's timer).
    void refresh (float sourceLufs, float masterLufs);

    void resized() override;

    // The user switched MATCH on or off.
    std::function<void (bool)> onToggle;

    TbButton button;
    juce::Label trimLabel;

private:
    void buttonClicked (TbButton*) override;

    LoudnessMatch* match = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessMatchControl)
};
