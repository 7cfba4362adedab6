#pragma once

#include "engine/IProcessor.h"

#include <memory>

void loadPresetStore (std::shared_ptr<IProcessor> processor);
void savePresetFile (std::shared_ptr<IProcessor> processor);
