#pragma once

#include <juce_core/juce_core.h>

// A strict reading of the XML this program writes, done before JUCE's parser sees a file.
// That parser carries on after errors and can loop for ever or exhaust the stack on a broken
// file, so only documents that are plainly well formed reach it: instructions and comments
// before one root element; tags of name="value" attributes; text, entities, comments and CDATA
// inside; each end tag naming its element; at most maxDepth levels. Returns why a text is
// refused, or nothing.
juce::String findXmlShapeFault (const juce::String& text, int maxDepth);
