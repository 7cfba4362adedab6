/*
 * Draws the progress of a run and passes a click on the button to the onCancel callback. Each
 * paint reads the processor's status and progress afresh, but no timer runs here, so the owner
 * must repaint the scene for the bars to move.
 */
#include "ui/dialogs/ProcessingScene.h"

#include <cmath>

ProcessingScene::ProcessingScene()
{
    cancelButton.setText ("CANCEL");
    cancelButton.normalFill = juce::Colour (0xff444444);
    cancelButton.borderThickness = 0.0f;
    cancelButton.listener = this;
    cancelButton.setTooltip ("Stop processing (Escape); the previous result stays");
    cancelButton.refreshColours();
    addAndMakeVisible (cancelButton);
}

void ProcessingScene::resized()
{
    cancelButton.setBounds (300, 222, 80, 25);
}

void ProcessingScene::buttonClicked (TbButton* button)
{
    // Calling an empty std::function throws, so onCancel is tested first.
    if (button == &cancelButton && button->isEnabled() && onCancel)
        onCancel();
}

void ProcessingScene::showCancelling()
{
    cancelling = true;
    cancelButton.setEnabled (false);
    repaint();
}

void ProcessingScene::visibilityChanged()
{
    // Only showing resets the state; hiding leaves it alone, so a scene shown again never starts
    // with a dead button.
    if (isVisible())
    {
        cancelling = false;
        cancelButton.setEnabled (true);
    }
}

int ProcessingScene::stageBarWidth (const IProcessor& p)
{
    // Progress is a fraction from 0 to 1, rounded to the nearest pixel: 0.333 gives 66.6, so 67 of
    // 200.
    return (int) std::lround (p.getStageProgress() * (float) barWidth);
}

int ProcessingScene::overallBarWidth (const IProcessor& p)
{
    return (int) std::lround (p.getOverallProgress() * (float) barWidth);
}

void ProcessingScene::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    if (processor == nullptr)
        return;

    g.setColour (juce::Colour (0xffffffff));
    g.setFont (11.0f);
    const auto status = cancelling ? juce::String ("Cancelling") : juce::String (processor->getStatusText());
    g.drawText (status, 300, 170, 200, 15, juce::Justification::topLeft, true);

    const juce::Colour track (0xff000000), bar (0xff0066ff);
    g.setColour (track);
    g.fillRect (300, 192, barWidth, 5);
    g.setColour (bar);
    g.fillRect (300, 192, stageBarWidth (*processor), 5);

    g.setColour (track);
    g.fillRect (300, 205, barWidth, 5);
    g.setColour (bar);
    g.fillRect (300, 205, overallBarWidth (*processor), 5);
}
