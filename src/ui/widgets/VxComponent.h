#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Components
{

// A component that reports to the VxComponent containing it through childEvent instead of
// through a listener interface. [message thread]
class VxComponent : public juce::Component
{
public:
    VxComponent() = default;
    explicit VxComponent (VxComponent* ownerToReportTo) : owner (ownerToReportTo) {}

    // Periodic update hook.
    virtual void refresh() {}
    virtual void setOwner (VxComponent* newOwner) { owner = newOwner; }
    // A child reports an action; senders pass null as data.
    virtual void childEvent (VxComponent* source, int id, const void* data) {}

    // 1 when the widget needs redrawing; widgets that track it clear it in paint.
    std::atomic<int> dirty { 1 };
    VxComponent* owner = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VxComponent)
};

} // namespace Components
