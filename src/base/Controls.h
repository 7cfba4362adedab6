#pragma once

#include <array>
#include <string>
#include <vector>

// The program's controls: their slots in the control table, and the one table that says
// everything else about them. Presets, the preset file, the command line, the scenes and
// the tests all loop over controlSpecs(); adding a control means a slot here, a row in
// Controls.cpp, and the code that uses it.
enum ControlSlot
{
    lowCutSlot = 0,
    lowGainSlot,
    bodyGainSlot,
    claritySlot,
    brightnessSlot,
    loudnessSlot,
    compressionSlot,
    qualitySlot,
    lowCutStereoSlot,
    loudnessReleaseSlot,
    ceilingSlot,
    truePeakSlot,
    numControlSlots
};

// One value per slot, as a snapshot of the table or a preset holds them.
using ControlValues = std::array<float, numControlSlots>;

struct ControlSpec
{
    ControlSlot slot;
    // Key in the preset file and for --set.
    const char* name;
    float minimum, maximum;
    // A knob's step; a switch is 0 or 1.
    float step;
    bool isSwitch;
    // The unit of the feedback message's number ("dB", "Hz", "ms", "%", "x"); see unitAfterNumber.
    const char* unit;
    // A new preset record's value.
    float defaultValue;
    // Where the widget stands before the first preset is applied.
    float initialPosition;

    // The widget: component name, heading over a knob and the texts along its scale.
    const char* widgetName;
    const char* heading;
    std::vector<std::string> ticks;

    // The feedback message: prefix and decimals of the number; no message when the prefix is
    // empty. The message is shown beside the control's widget.
    const char* feedbackPrefix;
    int feedbackDecimals;
};

// In slot order.
const std::vector<ControlSpec>& controlSpecs();
inline const ControlSpec& controlSpec (int slot) { return controlSpecs()[(size_t) slot]; }

// The slot a name stands for; -1 when unknown.
int slotForName (const char* name) noexcept;
// Every name, as "a, b, c".
std::string controlNames();

// The largest value a preset or the command line may give a slot: the knob's maximum, except
// for quality, whose knob ends at Best (1024 taps) while a preset may ask for 2048 taps (1.25).
float presetMaximum (int slot) noexcept;

// The value a slot keeps: a switch turns into 0 or 1 (above 0.5 is on).
float storedValue (int slot, float value) noexcept;

// The unit as it follows a number in the feedback messages: a word unit after a space, as the
// read-outs write "-6.8 dB" and "-14 LUFS"; a percent sign and the multiplier's x close up,
// as the knob scales write "20%" and "1.5x". Empty for a control without a unit.
std::string unitAfterNumber (const ControlSpec& spec);

// A preset record's values before anything is read into it.
ControlValues defaultControlValues();
