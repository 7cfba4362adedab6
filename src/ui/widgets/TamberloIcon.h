#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The ring-and-cube logo, shown at 120 x 120 in the top-left corner. [message thread]
class TamberloIcon : public juce::Component
{
public:
    TamberloIcon();
    ~TamberloIcon() override;

    void paint (juce::Graphics&) override {}
    void resized() override {}

private:
    std::unique_ptr<juce::Drawable> logo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamberloIcon)
};
