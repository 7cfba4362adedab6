#include "ui/widgets/TbKnobLabel.h"

#include <cmath>

TbKnobLabel::TbKnobLabel()
{
    setInterceptsMouseClicks (false, false);
}

void TbKnobLabel::attachToKnob (TbKnob* knobToAttach)
{
    knob = knobToAttach;
    if (knob == nullptr)
        return;

    setBounds (knob->getX() - margin, knob->getY() - margin,
               knob->getWidth() + 2 * margin, knob->getHeight() + 2 * margin);
}

void TbKnobLabel::resized()
{
    if (knob == nullptr)
        return;

    setTopLeftPosition (knob->getX() - margin, knob->getY() - margin);
    repaint();
}

void TbKnobLabel::paint (juce::Graphics& g)
{
    if (knob == nullptr)
        return;

    const int W = getWidth();
    const int H = getHeight();
    const int kw = knob->getWidth();
    const int kh = knob->getHeight();

    g.setColour (headingColour);
    g.setFont (headingFontHeight);
    g.drawText (heading, juce::Rectangle<float> (0.0f, (float) (kh + margin), (float) W, (float) margin),
                juce::Justification::centredBottom, true);

    const float r = (float) (int) ((float) (kw / 2) + tickDistance);
    const int cx = W / 2;
    const int cy = H / 2;
    // Never read past the labels the owner supplied.
    const int count = juce::jmin (tickCount, (int) tickLabels.size());

    g.setColour (tickColour);
    g.setFont (tickFontHeight);

    for (int i = 0; i < count; ++i)
    {
        // Same 270 degree arc as the knob pointer; the first tick at the pointer's minimum.
        const float angle = tickCount < 2 ? 0.0f
                                          : ((float) i * (1.0f / (float) (tickCount - 1)) - 0.5f) * 4.71238899230957f;
        const int x = (int) (std::sin (angle) * r + (float) cx - 10.0f);
        const int y = (int) ((float) cy - std::cos (angle) * r - 10.0f);
        const auto justification = angle < 0.0f ? juce::Justification::right
                                 : angle > 0.0f ? juce::Justification::left
                                                : juce::Justification::centred;
        const juce::String text (tickLabels[(size_t) i]);
        // The box grows away from the knob to fit its text ("-6 dB"), as far as the label
        // reaches; a text wider still is narrowed to fit rather than cut to "-6...".
        const int width = juce::jmax (20, (int) std::ceil (g.getCurrentFont().getStringWidthFloat (text)));
        const int left = angle < 0.0f ? x + 20 - width : angle > 0.0f ? x : x + 10 - width / 2;
        const auto box = juce::Rectangle<int> (left, y, width, 20).getIntersection (getLocalBounds());
        g.drawFittedText (text, box, justification, 1, 0.6f);
    }
}
