#pragma once

#include "engine/ControlTable.h"
#include "presets/Preset.h"

#include <array>

// The control-table values a preset stands for: knob positions, the ceiling in dB and the
// true-peak switch as 1 or 0.
inline std::array<float, numControlSlots> controlsFromPreset (const Preset& p)
{
    return { p.lowCut, p.lowGain, p.bodyGain, p.clarity, p.brightness, p.loudness, p.compression,
             p.quality, p.lowCutStereo, p.loudnessRelease, p.ceiling, p.truePeak ? 1.0f : 0.0f };
}
