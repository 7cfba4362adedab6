#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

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

    // Integrated loudness (LUFS) the offline run aims at, kept beside the slots: none (the
    // loudness knob sets the drive) unless a preset, the main scene or the command sets one.
    std::optional<float> loudnessTarget() const noexcept
    {
        const float t = target.load (std::memory_order_relaxed);
        return std::isnan (t) ? std::nullopt : std::optional<float> (t);
    }
    void setLoudnessTarget (std::optional<float> lufs) noexcept
    {
        target.store (lufs ? *lufs : std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<float>, numControlSlots> slots {};
    std::atomic<float> target { std::numeric_limits<float>::quiet_NaN() };
};

// The program's one table; zero at start.
extern ControlTable controlTable;
