#pragma once

#include <juce_core/juce_core.h>

// A control value for the feedback messages: x rounded half away from zero to the given number
// of decimals, written as a stream writes a float (six significant digits, no trailing zeros).
juce::String formatValue (float x, int decimals);

// "1 channel", "2 channels": a count with its noun for messages; the plural adds an s.
juce::String countOf (juce::int64 n, const juce::String& singular);
