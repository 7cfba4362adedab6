#pragma once

#include "base/Controls.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

// A match to a reference kept with a preset: the correction per third-octave band, as the
// match curve holds it, and the amount that scales it.
struct PresetMatch
{
    static constexpr int numBands = 31;
    std::array<float, numBands> bandDb {};
    float amount = 1.0f;

    bool operator== (const PresetMatch& other) const { return bandDb == other.bandDb && amount == other.amount; }
};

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
    // A match to a reference; none: the knobs alone.
    std::optional<PresetMatch> match;
};
