/*
 * Checks the undo history of control states: changes recorded under one gesture key join into a
 * single step, a new change clears what could be redone, and the number of steps is capped. Each
 * test hands before and after states to record(), then walks back with undo() and, in the first
 * test, forward with redo(), passing the current state to every call.
 */
#include "ui/scenes/ControlHistory.h"

#include <gtest/gtest.h>

namespace
{
ControlHistory::State state (float body, int preset = 1)
{
    ControlHistory::State s;
    s.values[bodyGainSlot] = body;
    s.presetId = preset;
    return s;
}
}

// A drag reports many changes under one key: one step back to where it started.
TEST (ControlHistory, OneGestureIsOneStep)
{
    ControlHistory h;
    const auto drag = ControlHistory::gestureOf (bodyGainSlot, 1);
    h.record (state (0.5f), state (0.6f), drag);
    h.record (state (0.6f), state (0.7f), drag);
    h.record (state (0.7f), state (0.8f), drag);
    // The fresh key keeps the preset change apart from the drag, so the first undo stops at 0.8.
    h.record (state (0.8f), state (0.9f, 2), h.newGesture()); // a preset

    auto back = h.undo (state (0.9f, 2));
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (*back, state (0.8f));
    back = h.undo (*back);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (*back, state (0.5f)) << "the whole drag is undone at once";
    EXPECT_FALSE (h.canUndo());
    EXPECT_FALSE (h.undo (*back).has_value());

    auto forth = h.redo (*back);
    ASSERT_TRUE (forth.has_value());
    EXPECT_EQ (*forth, state (0.8f));
    forth = h.redo (*forth);
    ASSERT_TRUE (forth.has_value());
    EXPECT_EQ (*forth, state (0.9f, 2));
    EXPECT_FALSE (h.canRedo());
}

TEST (ControlHistory, ANewChangeDropsTheRedoAndNothingChangedIsNoStep)
{
    ControlHistory h;
    h.record (state (0.5f), state (0.5f), h.newGesture());
    EXPECT_FALSE (h.canUndo()) << "a change to the same values";

    const auto drag = ControlHistory::gestureOf (bodyGainSlot, 1);
    h.record (state (0.5f), state (0.6f), drag);
    ASSERT_TRUE (h.undo (state (0.6f)).has_value());
    EXPECT_TRUE (h.canRedo());
    // The same drag key again after an undo is a new step, not a continuation of the undone one.
    h.record (state (0.5f), state (0.7f), drag);
    EXPECT_FALSE (h.canRedo());
    ASSERT_TRUE (h.canUndo());
    EXPECT_EQ (*h.undo (state (0.7f)), state (0.5f));
}

TEST (ControlHistory, KeepsALimitedNumberOfSteps)
{
    ControlHistory h;
    // Ten more changes than the cap are recorded, each from i to i + 1, so the ten oldest fall
    // out. Undo then walks from maxSteps + 10 down to 10, where it returns an empty optional and
    // ends the loop.
    for (int i = 0; i < (int) ControlHistory::maxSteps + 10; ++i)
        h.record (state ((float) i), state ((float) i + 1), h.newGesture());
    int steps = 0;
    auto current = state ((float) ControlHistory::maxSteps + 10);
    while (auto back = h.undo (current))
    {
        current = *back;
        ++steps;
    }
    EXPECT_EQ (steps, (int) ControlHistory::maxSteps);
    EXPECT_EQ (current, state (10.0f)) << "the oldest steps go first";
}
