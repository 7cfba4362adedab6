// One preset record read from any element: every control ends inside its range (a switch 0
// or 1), a target inside what the program offers, and the record written back reads as itself.
#include "FuzzSupport.h"

#include "base/Controls.h"
#include "base/ValueFormat.h"
#include "presets/PresetXml.h"
#include "presets/XmlShapeCheck.h"

#include <cmath>

namespace
{
void checkRanges (const Preset& p)
{
    for (const auto& spec : controlSpecs())
    {
        const float v = p.controls[(size_t) spec.slot];
        FUZZ_CHECK (std::isfinite (v));
        if (spec.isSwitch)
            FUZZ_CHECK (v == 0.0f || v == 1.0f);
        else
            FUZZ_CHECK (v >= spec.minimum && v <= presetMaximum (spec.slot));
    }
    if (p.targetLufs)
        FUZZ_CHECK (*p.targetLufs >= -30.0f && *p.targetLufs <= -6.0f);
}

Preset readText (const juce::String& text, bool& parsed)
{
    Preset p;
    auto element = juce::XmlDocument::parse (text);
    parsed = element != nullptr;
    if (parsed)
        readPresetXml (p, *element);
    return p;
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Bytes become text as the store turns its file into text: bytes that are not well-formed
    // UTF-8 are read as Latin-1, so the parser never walks a broken sequence past the text's end.
    const auto text = textFromBytes (data, size);
    // JUCE's parser only ever sees what the store's strict check lets through (the store's fuzz
    // target covers the refusals); here only the record matters.
    if (text.length() > 4096 || findXmlShapeFault (text, 32).isNotEmpty())
        return 0;

    bool parsed = false;
    const auto first = readText (text, parsed);
    if (! parsed)
        return 0;
    checkRanges (first);

    // Written and read again, the values are a fixed point after one round.
    const auto once = writePresetXml (first);
    const auto second = readText (once, parsed);
    FUZZ_CHECK (parsed);
    checkRanges (second);
    const auto twice = writePresetXml (second);
    const auto third = readText (twice, parsed);
    FUZZ_CHECK (parsed);
    FUZZ_CHECK (third.controls == second.controls);
    FUZZ_CHECK (third.targetLufs == second.targetLufs);
    FUZZ_CHECK (writePresetXml (third) == twice);
    return 0;
}
