#pragma once

#include "base/Controls.h"

#include <array>
#include <atomic>
#include <cstddef>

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

private:
    std::array<std::atomic<float>, numControlSlots> slots {};
};

// The program's one table; zero at start.
extern ControlTable controlTable;
