#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// One named set of control values, as kept in the preset file.
struct Preset
{
    juce::String name;
    juce::String version;
    bool isProtected = false;
    float lowCut = 0.0f;
    float lowGain = 0.0f;
    float bodyGain = 0.0f;
    float clarity = 0.0f;
    float brightness = 0.0f;
    float loudness = 0.0f;
    float compression = 0.0f;
    float quality = 0.0f;
    float lowCutStereo = 0.0f;
    float loudnessRelease = 0.0f;
    float ceiling = -0.33f;
    bool truePeak = false;
    // Integrated loudness (LUFS) the offline run aims at; none: the loudness knob sets the drive.
    std::optional<float> targetLufs;
};
