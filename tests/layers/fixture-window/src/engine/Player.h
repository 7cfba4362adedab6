#pragma once
// A window class below the window layer: the check must refuse this tree.
#include <juce_gui_basics/juce_gui_basics.h>
