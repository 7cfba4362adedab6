#pragma once

#include "base/Controls.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

// The controls' current values, shared by the screens (writers) and the processor (reader).
// Each slot is read and written whole; no ordering between slots is needed.
class ControlTable
{
public:
    float get (int slot) const noexcept { return slots[(std::size_t) slot].load (std::memory_order_relaxed); }
    void set (int slot, float value) noexcept { slots[(std::size_t) slot].store (value, std::memory_order_relaxed); }

    ControlValues snapshot() const noexcept
    {
        ControlValues values {};
        for (int i = 0; i < numControlSlots; ++i)
            values[(std::size_t) i] = get (i);
        return values;
    }

    void setAll (const ControlValues& values) noexcept
    {
        for (int i = 0; i < numControlSlots; ++i)
            set (i, values[(std::size_t) i]);
    }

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
