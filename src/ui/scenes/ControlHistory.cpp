/*
 * Keeps two stacks of whole control states. record() pushes the state before a change; undo() and
 * redo() hand back the top of one stack and push the caller's current state on the other.
 */
#include "ui/scenes/ControlHistory.h"

void ControlHistory::record (const State& before, const State& after, std::uint64_t gesture)
{
    if (before == after)
        return;
    // A drag from 0.2 over 0.3 to 0.4 under one key keeps one step, holding 0.2.
    const bool continues = gesture != 0 && gesture == lastGesture && ! undoSteps.empty();
    lastGesture = gesture;
    redoSteps.clear();
    if (continues)
        return;
    undoSteps.push_back (before);
    if (undoSteps.size() > maxSteps)
        undoSteps.erase (undoSteps.begin());
}

std::optional<ControlHistory::State> ControlHistory::undo (const State& current)
{
    if (undoSteps.empty())
        return std::nullopt;
    auto state = undoSteps.back();
    undoSteps.pop_back();
    redoSteps.push_back (current);
    // A gesture that goes on after an undo is a new step.
    lastGesture = 0;
    return state;
}

std::optional<ControlHistory::State> ControlHistory::redo (const State& current)
{
    if (redoSteps.empty())
        return std::nullopt;
    auto state = redoSteps.back();
    redoSteps.pop_back();
    undoSteps.push_back (current);
    lastGesture = 0;
    return state;
}
