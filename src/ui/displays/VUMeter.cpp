#include "ui/displays/VUMeter.h"

#include <cmath>

namespace Components::Console
{

VUMeter::VUMeter (VxComponent* ownerToReportTo)
    : VxComponent (ownerToReportTo)
{
    setOpaque (true);
}

void VUMeter::refresh()
{
    // A level that has decayed below audibility is shown once as an empty bar, so a stopped
    // signal does not leave a stub standing.
    const float target = level > 0.00001f ? level : 0.0f;
    if (target == shownLevel)
        return;
    shownLevel = target;
    repaint();
}

void VUMeter::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const float b = std::pow (6.0f, 0.0215f * 20.0f * std::log10 (juce::jmax (shownLevel, 0.0f)));
    const float d = H * 0.89f;
    const float e = juce::jmin (b, 1.0f);
    const float f = b > 1.0f ? b - 1.0f : 0.0f;

    const int g1 = juce::jmin (H, (int) (e * d));
    g.setColour (barColour);
    g.fillRect (0, H - g1, W, g1);
    int top = H - g1;

    const int o = juce::jmin (top, (int) (f * d));
    top -= o;
    g.setColour (overColour);
    g.fillRect (0, top, W, o);

    if (1.3888889f - e - f > 0.0f)
    {
        g.setColour (backgroundColour);
        g.fillRect (0, 0, W, top);
    }
}

} // namespace Components::Console
