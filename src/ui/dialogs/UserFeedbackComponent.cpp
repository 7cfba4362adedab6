#include "ui/dialogs/UserFeedbackComponent.h"

void UserFeedbackArea::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff666666));
    g.setColour (juce::Colour (0xffffffff));
    g.setFont (26.0f);
    // A longer message ("Saved <file name>") is narrowed to fit rather than cut short.
    g.drawFittedText (text, getLocalBounds().reduced (4, 0), juce::Justification::centred, 1, 0.5f);
}

UserFeedbackComponent::UserFeedbackComponent()
    : area (std::make_unique<UserFeedbackArea>())
{
    // Messages must never block the controls below them.
    setInterceptsMouseClicks (false, false);

    area->setBounds (20, 20, 200, 50);
    area->setAlpha (0.0f);
    addAndMakeVisible (area.get());

    startTimer (25);
}

UserFeedbackComponent::~UserFeedbackComponent()
{
    stopTimer();
}

void UserFeedbackComponent::showMessage (juce::String text, int newCorner)
{
    corner = newCorner;
    area->text = text;
    life = holdValue;
    area->repaint();
    repaint();
}

void UserFeedbackComponent::timerCallback()
{
    life = juce::jmax (0.0, life - fadeStep);
    const float alpha = (float) juce::jmin (life, 1.0);
    if (area->getAlpha() != alpha)
        area->setAlpha (alpha);
}

void UserFeedbackComponent::paint (juce::Graphics&)
{
    const double w = getWidth();
    const double h = getHeight();
    const double x = (corner == 1 || corner == 3) ? w - margin - areaWidth : margin;
    const double y = (corner == 2 || corner == 3) ? h - margin - areaHeight : margin;
    area->setBounds ((int) x, (int) y, (int) areaWidth, (int) areaHeight);
}
