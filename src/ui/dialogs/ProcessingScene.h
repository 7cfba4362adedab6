#pragma once

#include "engine/IProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Progress screen over the whole main scene during offline processing: the stage text, the
// stage's progress and the overall progress. It reads the processor's published fields only;
// without mouse handling it blocks every click below it. [message thread]
class ProcessingScene : public juce::Component
{
public:
    ProcessingScene();

    void paint (juce::Graphics&) override;

    // Width in pixels of the two bars for the processor's current progress.
    static int stageBarWidth (const IProcessor& p);
    static int overallBarWidth (const IProcessor& p);

    juce::Colour backgroundColour { 0xdd272b2e };
    std::shared_ptr<IProcessor> processor;

    static constexpr int barWidth = 200;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessingScene)
};
