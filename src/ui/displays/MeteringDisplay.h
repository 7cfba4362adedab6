#pragma once

#include "base/UpdateGuard.h"
#include "ui/widgets/VxButton.h"
#include "ui/widgets/VxComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Components::Modules
{

// Loudness readouts (momentary, short-term, integrated, range) with a scrolling history of three of them and a RESET
// button. The realtime display writes the values and counts publications from the audio
// thread; the timer draws one history column per publication. [message thread]
class MeteringDisplay : public VxComponent,
                        private juce::Timer
{
public:
    static constexpr int resetEventId = 911;
    static constexpr float noValue = -300.0f;

    explicit MeteringDisplay (VxComponent* ownerToReportTo);
    ~MeteringDisplay() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void childEvent (VxComponent* source, int id, const void* data) override;

    // [audio thread] Values of one measured block.
    void publish (float range, float rms, float lufs, float integrated) noexcept;
    // Values -300, history cleared.
    void resetValuesAndHistory();
    // Draws the history columns of the pending publications (the timer's work).
    void timerCallback() override;

    // Readout text of a value: two decimals, default stream formatting.
    static juce::String formatValue (float value);
    // What a readout shows after its label: the value with its unit ("LUFS", "LU"), or a dash
    // while nothing has been measured (the no-value mark, or anything not finite).
    static juce::String readoutText (float value, const char* unit = "LUFS");
    // History row of a value for a component of height H.
    static float historyRow (float value, int height);

    UpdateGuard updateLock;
    juce::Colour rmsColour { 0xc8ffff00 };
    juce::Colour integratedColour { 0xc800ffff };
    juce::Colour lufsColour { 0xc8ff00ff };
    juce::Colour rangeColour { 0xc8ff6428 };
    std::atomic<float> rangeValue { 0.0f };
    std::atomic<float> rmsValue { 0.0f };
    std::atomic<float> lufsValue { 0.0f };
    std::atomic<float> integratedValue { 0.0f };
    std::atomic<int> pendingUpdates { 0 };
    juce::Image historyImage;
    VxButton resetButton { this };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeteringDisplay)
};

} // namespace Components::Modules
