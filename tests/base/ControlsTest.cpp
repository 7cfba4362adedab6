/*
 * Checks the table of control specs through both ways of finding a control, by slot number and by
 * name, then how given values are stored and how units follow a number. The tests only read, so
 * they need no set-up and can run in any order.
 */
#include "base/Controls.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

TEST (Controls, OneRowPerSlotFoundByItsName)
{
    // A wrong count stops the test here, before the loop asks for a slot the table may not have.
    ASSERT_EQ (controlSpecs().size(), (size_t) numControlSlots);
    std::set<std::string> names;
    for (int slot = 0; slot < numControlSlots; ++slot)
    {
        const auto& spec = controlSpec (slot);
        EXPECT_EQ (spec.slot, slot);
        EXPECT_TRUE (names.insert (spec.name).second) << spec.name << " twice";
        EXPECT_EQ (slotForName (spec.name), slot);
        EXPECT_LT (spec.minimum, spec.maximum) << spec.name;
        for (float v : { spec.defaultValue, spec.initialPosition })
        {
            EXPECT_GE (v, spec.minimum) << spec.name;
            EXPECT_LE (v, spec.maximum) << spec.name;
        }
    }
    EXPECT_EQ (slotForName ("lowcut"), -1) << "names are case-sensitive";
    EXPECT_EQ (slotForName (""), -1);
}

TEST (Controls, SwitchesKeepZeroOrOne)
{
    // Half still counts as off: 0.5 is stored as 0, 0.51 as 1, and 7 as 1 too.
    const std::pair<float, float> cases[] = { { 0.0f, 0.0f }, { 0.5f, 0.0f }, { 0.51f, 1.0f }, { 1.0f, 1.0f }, { 7.0f, 1.0f } };
    for (auto [given, kept] : cases)
        EXPECT_EQ (storedValue (truePeakSlot, given), kept) << given;
    // The same 0.51 comes back untouched here, so the rounding must depend on the slot.
    EXPECT_EQ (storedValue (loudnessSlot, 0.51f), 0.51f);
    EXPECT_EQ (storedValue (ceilingSlot, -2.5f), -2.5f);
}

// The knob scales and feedback messages write units as the read-outs do: "-6 dB", "20 Hz",
// "1 kHz", "10 ms" with a space, "20%" and "1.5x" closed up; never "db", "hz" or "khz".
TEST (Controls, UnitsAreWrittenAsTheReadoutsWriteThem)
{
    const std::regex numberWithUnit (R"(-?[0-9]+(\.[0-9]+)?( dB| Hz| kHz| ms|%|x)?)");
    const std::regex word ("[A-Z][a-z]+");
    for (const auto& spec : controlSpecs())
    {
        for (const auto& tick : spec.ticks)
            EXPECT_TRUE (std::regex_match (tick, numberWithUnit) || std::regex_match (tick, word)) << spec.name << ": " << tick;
        // The leading 1 lets a control without a unit pass: the unit group is optional, so a bare
        // "1" matches.
        EXPECT_TRUE (std::regex_match ("1" + unitAfterNumber (spec), numberWithUnit)) << spec.name << ": " << spec.unit;
    }

    struct Case { int slot; const char* after; };
    const Case cases[] = { { lowCutSlot, " Hz" }, { lowGainSlot, " dB" }, { claritySlot, "%" }, { compressionSlot, "x" },
                           { loudnessReleaseSlot, " ms" }, { ceilingSlot, " dB" }, { truePeakSlot, "" } };
    for (const auto& c : cases)
        EXPECT_EQ (unitAfterNumber (controlSpec (c.slot)), c.after) << controlSpec (c.slot).name;
}
