#pragma once

#include "base/Preset.h"

#include <vector>

// The seven protected presets a new preset file starts with, in their order in the file.
const std::vector<Preset>& getFactoryPresets();

// The content of a new preset file: the factory records back to back, without line breaks.
const juce::String& getFactoryPresetText();
