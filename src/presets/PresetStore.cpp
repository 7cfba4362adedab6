#include "presets/PresetStore.h"

void loadPresetStore (std::shared_ptr<IProcessor>) {}
void savePresetFile (std::shared_ptr<IProcessor>) {}
