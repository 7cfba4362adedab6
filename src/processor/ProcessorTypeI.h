#pragma once

#include "engine/IProcessor.h"

class ProcessorTypeI : public IProcessor
{
public:
    ProcessorTypeI() = default;
};
