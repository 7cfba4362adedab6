/*
 * Holds the table of controls and the small lookups built on it. Name searches, default values and
 * limits all read the same rows, so a changed row changes them together. The table is built on the
 * first call and lives until the program ends, which lets callers keep references to its rows.
 */
#include "base/Controls.h"

#include <cstring>

// Rows must stay in the order of the ControlSlot enum, because controlSpec uses the slot as an
// index. A swapped pair would silently give each control the other's range and texts.
const std::vector<ControlSpec>& controlSpecs()
{
    // clang-format off
    static const std::vector<ControlSpec> specs {
        { lowCutSlot,          "lowCut",          0.0f, 1.0f, 0.001f, false, "Hz", 0.0f,   0.25f, "Low Cut",          "LOW FREQ CUT",
          { "0 Hz", "10 Hz", "20 Hz", "30 Hz", "40 Hz", "50 Hz", "60 Hz" }, "Frq: ",  0 },
        { lowGainSlot,         "lowGain",         0.0f, 1.0f, 0.001f, false, "dB", 0.0f,   0.7f,  "SUB",              "SUB ENHANCE",
          { "-6 dB", "-3 dB", "0 dB", "3 dB", "6 dB" },                  "Gain: ", 1 },
        { bodyGainSlot,        "bodyGain",        0.0f, 1.0f, 0.001f, false, "dB", 0.0f,   0.25f, "BODY",             "BODY LEVEL",
          { "-4 dB", "-2 dB", "0 dB", "2 dB", "4 dB" },                  "Gain: ", 1 },
        { claritySlot,         "clarity",         0.0f, 1.0f, 0.001f, false, "%",  0.0f,   0.5f,  "CLARITY",          "CLARITY",
          { "-20%", "-10%", "0%", "10%", "20%" },                        "Amt: ",  0 },
        { brightnessSlot,      "brightness",      0.0f, 1.0f, 0.001f, false, "dB", 0.0f,   0.45f, "BRIGHTNESS",       "BRIGHTNESS",
          { "-4 dB", "-2 dB", "0 dB", "2 dB", "4 dB" },                  "Gain: ", 1 },
        { loudnessSlot,        "loudness",        0.0f, 1.0f, 0.001f, false, "dB", 0.0f,   0.33f, "LOUDNESS",         "LOUDNESS",
          { "0 dB", "2 dB", "4 dB", "6 dB", "8 dB" },                    "Gain: ", 1 },
        { compressionSlot,     "compression",     0.0f, 1.0f, 0.001f, false, "x",  0.0f,   0.15f, "COMPRESSION",      "COMPRESSION",
          { "1.0x", "1.5x", "2.0x", "2.5x", "3.0x" },                    "Multi: ", 1 },
        { qualitySlot,         "quality",         0.0f, 1.0f, 0.25f,  false, "%",  0.0f,   0.75f, "QUALITY",          "QUALITY",
          { "Fast", "Low", "Med", "High", "Best" },                      "Amt: ",  1 },
        { lowCutStereoSlot,    "lowCutStereo",    0.0f, 1.0f, 0.001f, false, "Hz", 0.0f,   0.75f, "LFC_FREQ_STEREO",  "MONO BASS FREQ",
          { "0 Hz", "50", "100", "150", "200" },                         "Frq: ",  0 },
        { loudnessReleaseSlot, "loudnessRelease", 0.0f, 1.0f, 0.001f, false, "ms", 0.0f,   0.5f,  "LOUDNESS_RELEASE", "LOUDNESS RELEASE",
          { "1 ms", "10 ms", "20 ms", "30 ms", "40 ms" },                "Release: ", 0 },
        { ceilingSlot,         "ceiling",        -6.0f, 0.0f, 0.01f,  false, "dB", -0.33f, -1.5f, "Ceiling",          "CEILING",
          {},                                                            "Ceil: ", 2 },
        { truePeakSlot,        "truePeak",        0.0f, 1.0f, 1.0f,   true,  "",   0.0f,   0.0f,  "TRUE PEAK",        "TRUE PEAK",
          {},                                                            "",       0 },
    };
    // clang-format on
    return specs;
}

// Compares exactly, including case, so "lowcut" gives -1. Check for that before using the result
// as an index.
int slotForName (const char* name) noexcept
{
    for (const auto& spec : controlSpecs())
        if (std::strcmp (spec.name, name) == 0)
            return spec.slot;
    return -1;
}

std::string controlNames()
{
    std::string names;
    for (const auto& spec : controlSpecs())
        names += (names.empty() ? "" : ", ") + std::string (spec.name);
    return names;
}

// Quality's row ends at 1.0, so using the row's maximum here would shut out the 1.25 a preset may
// hold.
float presetMaximum (int slot) noexcept
{
    return slot == qualitySlot ? 1.25f : controlSpec (slot).maximum;
}

// For a switch, 0.5 itself is off and 0.51 is on. Other values pass through unchanged, with no
// clamping to the control's range.
float storedValue (int slot, float value) noexcept
{
    if (controlSpec (slot).isSwitch)
        return value > 0.5f ? 1.0f : 0.0f;
    return value;
}

std::string unitAfterNumber (const ControlSpec& spec)
{
    const std::string unit = spec.unit;
    // The empty unit returns here too, or it would come back as a lone space. "dB" becomes " dB",
    // while "%" stays "%".
    if (unit.empty() || unit == "%" || unit == "x")
        return unit;
    return " " + unit;
}

ControlValues defaultControlValues()
{
    // Values are placed by each row's slot, not its position. With the present rows every value is
    // 0 except the ceiling's -0.33.
    ControlValues values {};
    for (const auto& spec : controlSpecs())
        values[(size_t) spec.slot] = spec.defaultValue;
    return values;
}
