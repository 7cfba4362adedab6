/*
 * Shows the output peaks as two bars with a scale between them. Each refresh fetches the current
 * record, copies one stored peak to each bar and then lowers the stored values, so a bar sinks
 * step by step unless a higher peak has been stored since. The layout step leaves scaleArea
 * behind, from which paint places the tick marks.
 */
#include "ui/displays/Master.h"

#include <cmath>

namespace Components::Console
{

Master::Master (VxComponent* ownerToReportTo)
    : VxComponent (ownerToReportTo)
{
    setOpaque (true);
    addAndMakeVisible (leftMeter);
    addAndMakeVisible (rightMeter);
}

void Master::setVisualContext (std::shared_ptr<VisualContext> context)
{
    visualContext = std::move (context);
}

void Master::setVisualContextSource (std::function<std::shared_ptr<VisualContext>()> source)
{
    visualContextSource = std::move (source);
}

void Master::refresh()
{
    // The source overrides a context set directly, even when it returns null; the bars then keep
    // their last level.
    if (visualContextSource)
        visualContext = visualContextSource();

    if (visualContext != nullptr)
    {
        auto& peaks = visualContext->peaks;
        // A peak of 1.0 that is not renewed reads 0.69, then 0.476, then 0.329, so the speed of
        // the fall depends on how often refresh is called.
        const auto decay = [&peaks] (int index) { peaks[(size_t) index].store (peaks[(size_t) index].load() * 0.69f); };
        // Read before the decay, so a new peak is shown at its full height once.
        leftMeter.level = peaks[1].load();
        decay (0);
        decay (1);
        rightMeter.level = peaks[3].load();
        decay (2);
        decay (3);
    }

    leftMeter.refresh();
    rightMeter.refresh();
}

void Master::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    // A margin of 20 on each side. At width 100 this leaves 60: the bars take 2 each, at x 20 and
    // 78, and the scale gets 56 from x 22. Sizes stop at zero in a tiny component.
    const int a = juce::jmax (W - 40, 0);
    const int h = juce::jmax (H - 40, 0);
    leftMeter.setBounds (20, 20, juce::jmin (a, 2), h);
    const int leftWidth = leftMeter.getWidth();
    const int r = juce::jmin (a - leftWidth, 2);
    rightMeter.setBounds (W - 20 - r, 20, r, h);
    scaleArea = { (float) (20 + leftWidth), 20.0f, (float) (a - leftWidth - r), (float) h };
    dirty.exchange (1);
}

void Master::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff454954));
    g.setFont (11.0f);

    const float c = juce::jmax (scaleArea.getWidth() - 24.0f, 0.0f);
    const float x0 = scaleArea.getX() + 12.0f;
    const float top = scaleArea.getHeight();
    const double H = getHeight();

    static constexpr int values[] = { 3, 0, -3, -6, -12, -24, -48, -64, -200 };
    for (const int value : values)
    {
        // The scale is a power curve: 0 gives 1, -24 about 0.4 and -200 nearly 0. At height 240
        // the 0 mark lies at 200 - (192 - 19) = 27, the -200 mark at about 219.
        const float l = std::pow (6.0f, (float) value * 0.0215f);
        const auto y = (float) (top - (l * 0.8 * H - 19.0));

        g.setColour (juce::Colour (0xff808080));
        g.drawLine (x0, y, x0 + 12.0f, y);
        g.drawLine (x0 + c - 12.0f, y, x0 + c, y);

        juce::String text;
        // The value -200 stands for silence; -64 gets tick marks but no text.
        if (value == -200)
            text = "-inf";
        else if (value != -64)
            text = juce::String ((double) value, 1);
        if (text.isNotEmpty())
        {
            g.setColour (juce::Colours::white);
            g.drawText (text, juce::Rectangle<float> (x0 + 12.0f, y - 6.0f, c - 24.0f, 10.0f),
                        juce::Justification::centred, true);
        }
    }

    dirty.exchange (0);
}

} // namespace Components::Console
