#pragma once

#include "base/Preset.h"

// The text form of one preset record. Written by hand so that the file is the same byte for
// byte on every platform and in every locale; read with JUCE's XML parser.

// The record as "\n<preset>...</preset>" with no other whitespace.
juce::String writePresetXml (const Preset& preset);

// Fills the record from one <preset> element. Element names match in any case; every member
// whose element is absent keeps the value it had, so a record built with the defaults reads an
// incomplete element as those defaults.
void readPresetXml (Preset& preset, const juce::XmlElement& presetElement);

// First child element whose tag equals name in any case, or nullptr.
const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement* parent, juce::StringRef name);
