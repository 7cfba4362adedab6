#pragma once
#include "dsp/Filter.h"
