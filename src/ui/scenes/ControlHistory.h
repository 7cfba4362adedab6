#pragma once

#include "base/Controls.h"

#include <cstdint>
#include <optional>
#include <vector>

// Undo and redo of the controls. A step is the state before one change; the changes of one
// gesture (a knob's drag, a burst of wheel notches) share a key and make one step. [message thread]
class ControlHistory
{
public:
    // Everything a step restores: the controls, the loudness target and the chosen preset.
    struct State
    {
        ControlValues values {};
        std::optional<float> target;
        int presetId = 0;
        bool operator== (const State& other) const
        {
            return values == other.values && target == other.target && presetId == other.presetId;
        }
        bool operator!= (const State& other) const { return ! (*this == other); }
    };

    // A key no change has had: one-off changes (a preset, a switch) each take a new one.
    std::uint64_t newGesture() noexcept { return ++oneOffGestures | oneOffBit; }
    static std::uint64_t gestureOf (int source, int count) noexcept
    {
        return ((std::uint64_t) (std::uint32_t) (source + 1) << 32) | (std::uint32_t) count;
    }

    // The change from before to after: a new step, unless it continues the last gesture or
    // changed nothing. A new step drops what could be redone.
    void record (const State& before, const State& after, std::uint64_t gesture);
    // The state to go back to (current becomes redoable), or nothing.
    std::optional<State> undo (const State& current);
    std::optional<State> redo (const State& current);
    bool canUndo() const noexcept { return ! undoSteps.empty(); }
    bool canRedo() const noexcept { return ! redoSteps.empty(); }

    static constexpr std::size_t maxSteps = 200;

private:
    static constexpr std::uint64_t oneOffBit = std::uint64_t (1) << 63;
    std::vector<State> undoSteps, redoSteps;
    std::uint64_t lastGesture = 0, oneOffGestures = 0;
};
