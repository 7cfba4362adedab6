#pragma once

#include "base/ControlTable.h"
#include "base/Preset.h"
#include "engine/IProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>

namespace processortest
{
// Control values of the first factory preset, as the program has them at start.
inline std::array<float, numControlSlots> quickWinControls()
{
    return { 0.5f, 0.73f, 0.4f, 0.5f, 0.67f, 0.5f, 0.3f, 0.8f, 0.85f, 0.5f, -0.3f, 0.0f };
}

// Neutral controls: every band at unity, no loudness gain, no side high-pass.
inline std::array<float, numControlSlots> neutralControls()
{
    return { 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.75f, 0.0f, 0.5f, -0.3f, 0.0f };
}

// A processor holding source as the loader leaves a decoded track: measured, loaded.
template <typename Processor>
std::shared_ptr<Processor> loadedWith (juce::AudioBuffer<float> source, double rate)
{
    auto p = std::make_shared<Processor>();
    const float level = IProcessor::findNearPeakLevel (source, p->nearPeakFraction);
    p->adoptSource (std::make_shared<juce::AudioBuffer<float>> (std::move (source)), rate, level);
    return p;
}

// Restores the global table when a test ends.
struct ControlTableScope
{
    explicit ControlTableScope (const std::array<float, numControlSlots>& values) : saved (controlTable.snapshot())
    {
        controlTable.setAll (values);
    }
    ~ControlTableScope() { controlTable.setAll (saved); }
    std::array<float, numControlSlots> saved;
};
}
