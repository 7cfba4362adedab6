#include "base/Controls.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST (Controls, OneRowPerSlotFoundByItsName)
{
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
    const std::pair<float, float> cases[] = { { 0.0f, 0.0f }, { 0.5f, 0.0f }, { 0.51f, 1.0f }, { 1.0f, 1.0f }, { 7.0f, 1.0f } };
    for (auto [given, kept] : cases)
        EXPECT_EQ (storedValue (truePeakSlot, given), kept) << given;
    EXPECT_EQ (storedValue (loudnessSlot, 0.51f), 0.51f);
    EXPECT_EQ (storedValue (ceilingSlot, -2.5f), -2.5f);
}
