#pragma once
// A filter that reaches up into the window layer: the check must refuse this tree.
#include "ui/Knob.h"
