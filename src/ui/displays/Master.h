#pragma once

#include "engine/VisualContext.h"
#include "ui/displays/VUMeter.h"
#include "ui/widgets/VxComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Components::Console
{

// The output peak meter: a bar per channel at the left and right edges with a decibel scale
// between them, fed from the engine's peak record. [message thread]
class Master : public VxComponent
{
public:
    explicit Master (VxComponent* ownerToReportTo = nullptr);

    // Peak hold: each bar takes its channel's running maximum, which then decays by 0.69.
    void refresh() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    void setVisualContext (std::shared_ptr<VisualContext> context);
    // Asked at every refresh for the current record, so the meter follows device restarts.
    void setVisualContextSource (std::function<std::shared_ptr<VisualContext>()> source);

    VUMeter leftMeter { this };
    VUMeter rightMeter { this };
    juce::Rectangle<float> scaleArea;
    std::shared_ptr<VisualContext> visualContext;

private:
    std::function<std::shared_ptr<VisualContext>()> visualContextSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Master)
};

} // namespace Components::Console
