/*
 * Holds the program's control table and maps slot numbers to names and back by position in one
 * array, whose entries must therefore stay in the order of the ControlSlot enum.
 */
#include "engine/ControlTable.h"

#include <cstring>

ControlTable controlTable;

namespace
{
const char* const slotNames[numControlSlots] = {
    "lowCut", "lowGain", "bodyGain", "clarity", "brightness", "loudness",
    "compression", "quality", "lowCutStereo", "loudnessRelease", "ceiling", "truePeak"
};
}

const char* ControlTable::slotName (int slot) noexcept
{
    return slot >= 0 && slot < numControlSlots ? slotNames[slot] : "";
}

int ControlTable::slotForName (const char* name) noexcept
{
    for (int i = 0; i < numControlSlots; ++i)
        if (std::strcmp (slotNames[i], name) == 0)
            return i;
    return -1;
}
