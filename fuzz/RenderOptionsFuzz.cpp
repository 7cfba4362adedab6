// tamberlo-render's option parser over any argument list (the input split at zero bytes): it
// never throws, and what it accepts is always a run the command can do.
#include "FuzzSupport.h"

#include "base/Controls.h"
#include "base/ValueFormat.h"
#include "cli/RenderOptions.h"
#include "export/AudioTags.h"
#include "export/Mp3Encoder.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The list starts with one empty argument and each zero byte opens another, so n zero bytes
    // give n + 1 arguments: the bytes a, 0, 0, b become "a", "" and "b".
    std::vector<std::string> args (1);
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += (char) data[i];
    }
    // No bytes stand for an empty list, not for a list of one empty argument.
    if (size == 0)
        args.clear();

    const auto parsed = parseRenderOptions (args);
    if (! parsed.error.empty())
        return 0;

    const auto& o = parsed.options;
    for (const auto& [slot, value] : o.sets)
    {
        // Checked first because controlSpec takes the slot next; a failed check aborts before that
        // call.
        FUZZ_CHECK (slot >= 0 && slot < numControlSlots);
        const auto& spec = controlSpec (slot);
        FUZZ_CHECK (std::isfinite (value) && value >= spec.minimum && value <= presetMaximum (spec.slot));
        FUZZ_CHECK (! spec.isSwitch || value == 0.0f || value == 1.0f);
    }
    FUZZ_CHECK (o.rate == 0.0 || o.rate == 44100.0 || o.rate == 48000.0 || o.rate == 88200.0 || o.rate == 96000.0);
    if (o.selection)
        FUZZ_CHECK (std::isfinite (o.selection->first) && std::isfinite (o.selection->second) && o.selection->first >= 0.0
                    && o.selection->second > o.selection->first);
    // The target is an optional inside an optional: a given target may itself hold no value, and
    // only a held value has a range to check.
    if (o.target && *o.target)
        FUZZ_CHECK (**o.target >= -30.0f && **o.target <= -6.0f);
    FUZZ_CHECK (o.bits == 16 || o.bits == 24 || o.bits == 32);
    FUZZ_CHECK (o.format == "wav" || o.format == "aiff" || o.format == "flac" || o.format == "mp3");
    FUZZ_CHECK (o.format != "flac" || o.bits != 32);
    // Zero passes with every format; another bitrate needs mp3 and a value the encoder holds.
    FUZZ_CHECK (o.bitrate == 0 || (o.format == "mp3" && Mp3Encoder::holdsBitrate (o.bitrate)));
    for (const auto& [key, value] : o.tags)
        FUZZ_CHECK (AudioTags::keys().contains (key));
    FUZZ_CHECK (o.jobs >= 0 && o.jobs <= 999);
    // A path of bytes that are no text is kept as they are, one per input; its field only shows it.
    const auto isText = [] (const std::string& b) { return isWellFormedUtf8 (b.data(), b.size()); };
    // The two lists run in parallel, and this must hold before the loop below uses one index for
    // both.
    FUZZ_CHECK (o.inputBytes.size() == o.inputs.size());
    for (const auto* b : { &o.outFileBytes, &o.outDirBytes, &o.matchFileBytes })
        FUZZ_CHECK (b->empty() || ! isText (*b));
    for (size_t i = 0; i < o.inputs.size(); ++i)
        FUZZ_CHECK ((o.inputBytes[i].empty() || ! isText (o.inputBytes[i])) && o.inputs[i].isNotEmpty());
    // Help, version and the preset list are accepted without an input, so these rules bind only
    // real runs: one output file means one input, and an album excludes an output file, a preview
    // and a selection.
    if (! (o.help || o.version || o.listPresets))
    {
        FUZZ_CHECK (! o.inputs.empty());
        FUZZ_CHECK (o.outFile.isEmpty() || o.outDir.isEmpty());
        FUZZ_CHECK (o.outFile.isEmpty() || o.inputs.size() == 1);
        FUZZ_CHECK (! o.album || (o.outFile.isEmpty() && ! o.preview && ! o.selection));
    }
    return 0;
}
