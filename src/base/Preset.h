#pragma once

#include "base/Controls.h"

#include <juce_core/juce_core.h>

#include <optional>

// One named set of control values, as kept in the preset file.
struct Preset
{
    juce::String name;
    juce::String version;
    bool isProtected = false;
    // By slot; a switch holds 0 or 1.
    ControlValues controls = defaultControlValues();
    // Integrated loudness (LUFS) the offline run aims at; none: the loudness knob sets the drive.
    std::optional<float> targetLufs;
};
