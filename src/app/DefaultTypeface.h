#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE on Linux draws with one typeface and no fallback, so a character the typeface lacks is a
// box. Preset and file names can hold any script: the program's default font is one of the
// installed families with the widest coverage. [message thread, before any window]
namespace DefaultTypeface
{

// Families in order of preference; the first installed one becomes the default sans-serif
// typeface of the default look-and-feel. Returns its name, empty when none is installed (JUCE's
// own choice then stays).
juce::String useWideCoverage (const juce::StringArray& preferred = { "DejaVu Sans", "Noto Sans", "FreeSans" });

} // namespace DefaultTypeface
