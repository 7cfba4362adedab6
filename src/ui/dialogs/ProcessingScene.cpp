#include "ui/dialogs/ProcessingScene.h"

#include <cmath>

ProcessingScene::ProcessingScene() = default;

int ProcessingScene::stageBarWidth (const IProcessor& p)
{
    const float fraction = juce::jmin (p.stageProgress.load(), 1.0f);
    return (int) std::lround (fraction * (float) barWidth);
}

int ProcessingScene::overallBarWidth (const IProcessor& p)
{
    const int stages = p.numStages.load();
    if (stages <= 0)
        return 0;
    const float fraction = juce::jmin ((float) p.stageIndex.load() / (float) stages
                                           + p.publishedStageProgress.load() / (float) stages,
                                       1.0f);
    return (int) std::lround (fraction * (float) barWidth);
}

void ProcessingScene::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    if (processor == nullptr)
        return;

    g.setColour (juce::Colour (0xffffffff));
    g.setFont (11.0f);
    g.drawText (juce::String (processor->getStatusText()), 300, 170, 200, 15, juce::Justification::topLeft, true);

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
