/*
 * Builds the protected presets as a list and as the text of a new preset file. The text is made
 * from the list, so both hold the same records in the same order. Each is built on its first call
 * and kept until the program ends, so the returned references stay valid. PresetStore writes the
 * text only where no file stands, so a value changed here does not reach a readable preset file.
 */
#include "presets/FactoryPresets.h"

#include "presets/PresetXml.h"

namespace
{
// The knobs in slot order, from the low cut to the loudness release; all factory presets
// share the ceiling and leave true-peak detection off.
Preset factory (const char* name, const char* version, std::initializer_list<float> knobs)
{
    Preset p;
    p.name = name;
    p.version = version;
    p.isProtected = true;
    // Fills the slots from 0 up: "Mastering Quick Win" puts 0.5 in slot 0 and 0.73 in slot 1.
    // std::copy checks no bounds, so the list must fit in controls.
    std::copy (knobs.begin(), knobs.end(), p.controls.begin());
    p.controls[ceilingSlot] = -0.3f;
    p.controls[truePeakSlot] = 0.0f;
    return p;
}
}

const std::vector<Preset>& getFactoryPresets()
{
    static const std::vector<Preset> presets {
        factory ("Mastering Quick Win",    "1.0.0", { 0.5f,   0.73f, 0.4f,   0.5f,   0.67f, 0.5f,   0.3f,   0.8f,  0.85f, 0.5f }),
        factory ("Vintage 70s",            "1.0.0", { 0.5f,   0.2f,  0.4f,   0.5f,   0.35f, 0.25f,  0.5f,   0.8f,  0.5f,  0.5f }),
        factory ("Vintage 80s",            "1.0.0", { 0.3f,   0.5f,  0.3f,   0.6f,   0.45f, 0.35f,  0.5f,   0.8f,  0.5f,  0.5f }),
        factory ("Indie",                  "1.0.0", { 0.3f,   0.6f,  0.3f,   0.6f,   0.6f,  0.45f,  0.5f,   0.8f,  0.75f, 0.5f }),
        factory ("EDM",                    "1.0.0", { 0.33f,  0.76f, 0.18f,  0.6f,   0.72f, 0.65f,  0.25f,  0.8f,  0.75f, 0.5f }),
        factory ("Balanced Live / DJ Set", "2.0.0", { 0.71f,  0.23f, 0.755f, 0.5f,   0.57f, 0.265f, 0.755f, 0.75f, 0.85f, 0.5f }),
        factory ("Veltrax Favourite",      "2.0.0", { 0.625f, 0.84f, 0.195f, 0.595f, 0.42f, 0.34f,  0.835f, 0.75f, 0.67f, 0.5f }),
    };
    return presets;
}

const juce::String& getFactoryPresetText()
{
    static const juce::String text = []
    {
        juce::String t = "<xml><presets>";
        for (const auto& p : getFactoryPresets())
            t << writePresetXml (p).substring (1); // without the record's leading line break
        t << "</presets></xml>";
        return t;
    }();
    return text;
}
