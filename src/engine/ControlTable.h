#pragma once

#include <array>
#include <atomic>
#include <cstddef>

// The twelve macro controls shared by the screens (writers) and the processor (reader).
// Each slot is read and written whole; no ordering between slots is needed.
enum ControlSlot
{
    lowCutSlot = 0,
    lowGainSlot,
    bodyGainSlot,
    claritySlot,
    brightnessSlot,
    loudnessSlot,
    compressionSlot,
    qualitySlot,
    lowCutStereoSlot,
    loudnessReleaseSlot,
    ceilingSlot,
    truePeakSlot,
    numControlSlots
};

// One value per slot, as a snapshot of the table or a preset holds them.
using ControlValues = std::array<float, numControlSlots>;

class ControlTable
{
public:
    float get (int slot) const noexcept { return slots[(std::size_t) slot].load (std::memory_order_relaxed); }
    void set (int slot, float value) noexcept { slots[(std::size_t) slot].store (value, std::memory_order_relaxed); }

    std::array<float, numControlSlots> snapshot() const noexcept
    {
        std::array<float, numControlSlots> values {};
        for (int i = 0; i < numControlSlots; ++i)
            values[(std::size_t) i] = get (i);
        return values;
    }

    void setAll (const std::array<float, numControlSlots>& values) noexcept
    {
        for (int i = 0; i < numControlSlots; ++i)
            set (i, values[(std::size_t) i]);
    }

    // Slot names as the preset file and the command line spell them; -1 when unknown.
    static const char* slotName (int slot) noexcept;
    static int slotForName (const char* name) noexcept;
    // Smallest and largest value a slot accepts.
    static float minimum (int slot) noexcept { return slot == ceilingSlot ? -6.0f : 0.0f; }
    static float maximum (int slot) noexcept { return slot == ceilingSlot ? 0.0f : 1.0f; }

private:
    std::array<std::atomic<float>, numControlSlots> slots {};
};

// The program's one table; zero at start.
extern ControlTable controlTable;
