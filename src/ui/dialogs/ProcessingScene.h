#pragma once

#include "engine/IProcessor.h"
#include "ui/widgets/TbButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Progress screen over the whole main scene during offline processing: the stage text, the
// stage's progress, the overall progress and CANCEL. It reads the processor's published fields
// only; it blocks every click below it. [message thread]
class ProcessingScene : public juce::Component,
                        public TbButtonListener
{
public:
    ProcessingScene();

    void resized() override;
    void buttonClicked (TbButton* button) override;
    // CANCEL disabled and the text says so, until the run has stopped; enabled again on showing.
    void showCancelling();
    void visibilityChanged() override;

    void paint (juce::Graphics&) override;

    // Width in pixels of the two bars for the processor's current progress.
    static int stageBarWidth (const IProcessor& p);
    static int overallBarWidth (const IProcessor& p);

    juce::Colour backgroundColour { 0xdd272b2e };
    std::shared_ptr<IProcessor> processor;
    TbButton cancelButton;
    // Set by the main scene: stops the run.
    std::function<void()> onCancel;
    bool cancelling = false;

    static constexpr int barWidth = 200;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessingScene)
};
