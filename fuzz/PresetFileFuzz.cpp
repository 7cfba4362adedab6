// The preset store reading any file in place of the preset file: an unreadable one leaves the
// factory presets, every value it hands on lies inside its control's range, an unreadable file is
// kept aside byte for byte, and a save after it writes a file that reads back the same list.
#include "FuzzSupport.h"

#include "presets/FactoryPresets.h"
#include "presets/PresetStore.h"
#include "presets/PresetXml.h"

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The store reports on standard output at every read.
    std::freopen ("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto folder = fuzzFolder().getChildFile ("presets");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto file = folder.getChildFile ("presets.2.xml");
    file.replaceWithData (data, size);

    IProcessor processor;
    PresetStore store (file);
    store.load (processor);
    FUZZ_CHECK (processor.presetCount == (int) processor.presets.size());
    for (const auto& p : processor.presets)
        for (const auto& spec : controlSpecs())
        {
            const float v = p.controls[(size_t) spec.slot];
            FUZZ_CHECK (std::isfinite (v) && v >= spec.minimum && v <= presetMaximum (spec.slot));
        }

    // Whatever was there is either read or kept aside unchanged, and then the factory presets
    // stand in for it.
    const auto backup = store.getBackupFile();
    if (backup.existsAsFile())
    {
        FUZZ_CHECK (processor.presets.size() == getFactoryPresets().size());
        juce::MemoryBlock kept;
        FUZZ_CHECK (backup.loadFileAsData (kept));
        FUZZ_CHECK (kept.getSize() == size && (size == 0 || std::memcmp (kept.getData(), data, size) == 0));
    }

    FUZZ_CHECK (store.save (processor));
    IProcessor again;
    PresetStore (file).load (again);
    FUZZ_CHECK (again.presets.size() == processor.presets.size());
    // The file keeps six significant digits: the records' texts are what must not change.
    for (size_t i = 0; i < again.presets.size(); ++i)
        FUZZ_CHECK (writePresetXml (again.presets[i]) == writePresetXml (processor.presets[i]));
    return 0;
}
