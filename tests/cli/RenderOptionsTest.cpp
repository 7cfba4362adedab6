/*
 * Feeds argument lists to the command-line parser and checks the options or the error text that
 * comes back. The tests are tables walked by a loop. Accepted lines pair their arguments with a
 * predicate over the parsed options, and refused ones with the start of the expected message. For
 * an accepted line the error must be empty before the predicate is asked, so a refused line shows
 * up as its message and not as a wrong field. The last table covers paths, where a field of raw
 * bytes goes with the readable text.
 */
#include "cli/RenderOptions.h"
#include "base/Controls.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// The list is taken by value, so the table's entry stays as written for the failure message.
ParsedRenderOptions parse (std::vector<std::string> args) { return parseRenderOptions (args); }
}

// Every option that takes a value reads the same whether the value follows it or is joined by
// "=", and lands in its own field.
TEST (RenderOptions, EachOptionSetsItsField)
{
    // A predicate stands in for an expected value because the fields differ in type: text,
    // numbers, enums, optionals and a list of pairs.
    struct Case
    {
        std::string option, value;
        std::function<bool (const RenderOptions&)> holds;
    };
    // Looked up by name, so the test does not depend on the slot's number.
    const int lowGain = slotForName ("lowGain");
    // The fractions here (0.25, 1.25, 1.5, -14.5) are exact in binary, so comparing with == is
    // sound. The target is an optional within an optional: the outer one is set once the option is
    // given, the inner one only when it names a number. So "-14.5" fills both, "off" fills the
    // outer alone, and a line without the option leaves both empty.
    const std::vector<Case> cases = {
        { "--out", "x.wav", [] (const RenderOptions& o) { return o.outFile == "x.wav" && o.outDir.isEmpty(); } },
        { "--out-dir", "masters", [] (const RenderOptions& o) { return o.outDir == "masters" && o.outFile.isEmpty(); } },
        { "--preset", "Warm Glue", [] (const RenderOptions& o) { return o.preset == "Warm Glue"; } },
        { "--set", "lowGain=0.25", [lowGain] (const RenderOptions& o)
          { return o.sets.size() == 1 && o.sets[0].first == lowGain && o.sets[0].second == 0.25f; } },
        // Past the quality knob's end: 2048 taps, which presets may ask for too.
        { "--set", "quality=1.25", [] (const RenderOptions& o)
          { return o.sets.size() == 1 && o.sets[0].first == qualitySlot && o.sets[0].second == 1.25f; } },
        { "--rate", "88200", [] (const RenderOptions& o) { return o.rate == 88200.0; } },
        { "--rate", "same", [] (const RenderOptions& o) { return o.rate == 0.0; } },
        { "--selection", "1.5:4", [] (const RenderOptions& o)
          { return o.selection && o.selection->first == 1.5 && o.selection->second == 4.0; } },
        { "--target-lufs", "-14.5", [] (const RenderOptions& o) { return o.target && *o.target && **o.target == -14.5f; } },
        { "--target-lufs", "off", [] (const RenderOptions& o) { return o.target && ! *o.target; } },
        { "--bits", "24", [] (const RenderOptions& o) { return o.bits == 24; } },
        { "--dither", "tpdf", [] (const RenderOptions& o) { return o.dither == DitherType::triangular; } },
        { "--dither", "powr2", [] (const RenderOptions& o) { return o.dither == DitherType::powR2; } },
        { "--format", "aiff", [] (const RenderOptions& o) { return o.format == "aiff"; } },
        { "--true-peak-detector", "curve", [] (const RenderOptions& o)
          { return o.peakDetector == ProcessorTypeI::PeakDetector::curve; } },
        { "--jobs", "12", [] (const RenderOptions& o) { return o.jobs == 12; } },
    };
    // Each row runs twice, as "--bits 24" and as "--bits=24". For "--set=lowGain=0.25" only the
    // first "=" may split option from value, since the rest must still reach the slot parser as
    // "lowGain=0.25".
    for (const auto& c : cases)
        for (const auto& args : { std::vector<std::string> { "in.wav", c.option, c.value },
                                  std::vector<std::string> { "in.wav", c.option + "=" + c.value } })
        {
            const auto parsed = parse (args);
            // An ASSERT leaves the whole test, so the rows after a refused one are not run.
            ASSERT_EQ (parsed.error, "") << ::testing::PrintToString (args);
            EXPECT_TRUE (c.holds (parsed.options)) << ::testing::PrintToString (args);
            // Exactly one input shows that the option consumed its value. A value left over would
            // turn up here as a second file name.
            EXPECT_EQ (parsed.options.inputs, std::vector<juce::String> { "in.wav" }) << ::testing::PrintToString (args);
        }
}

TEST (RenderOptions, SwitchesAliasesAndInputs)
{
    struct Case
    {
        // Whole argument lists, because what matters here is order, repetition and which options
        // stand together.
        std::vector<std::string> args;
        std::function<bool (const RenderOptions&)> holds;
    };
    // Help, version and the preset list pass without any input, while an empty command line is a
    // fault in the next test. After "--" even "--json" is a file name, and a lone "-" is one
    // without it. A repeated --set keeps both entries in the order given, so the later value 0.9
    // is the last one. The final row has no options at all and pins the defaults; a change to one
    // of those defaults has to be made here too.
    const std::vector<Case> cases = {
        { { "a", "--force", "--json", "--quiet", "--reference", "--preview" }, [] (const RenderOptions& o)
          { return o.force && o.json && o.quiet && o.reference && o.preview && ! o.analyze; } },
        { { "a", "--device-rate=96000", "--preview" }, [] (const RenderOptions& o) { return o.preview && o.deviceRate == 96000.0; } },
        { { "--analyse", "a" }, [] (const RenderOptions& o) { return o.analyze && ! o.force; } },
        { { "--analyze", "a" }, [] (const RenderOptions& o) { return o.analyze; } },
        { { "-h" }, [] (const RenderOptions& o) { return o.help && o.inputs.empty(); } },
        { { "--version" }, [] (const RenderOptions& o) { return o.version && ! o.help; } },
        { { "--list-presets", "--json" }, [] (const RenderOptions& o) { return o.listPresets && o.json; } },
        { { "a", "-o", "b" }, [] (const RenderOptions& o) { return o.outFile == "b"; } },
        // An album's -o names the folder its masters go in.
        { { "a", "b", "--album", "-o", "masters" }, [] (const RenderOptions& o)
          { return o.album && o.outDir == "masters" && o.outFile.isEmpty() && o.inputs.size() == 2; } },
        { { "a", "--", "-b", "--json" }, [] (const RenderOptions& o)
          { return ! o.json && o.inputs == std::vector<juce::String> { "a", "-b", "--json" }; } },
        { { "a", "--set", "lowGain=0.1", "--set", "lowGain=0.9" }, [] (const RenderOptions& o)
          { return o.sets.size() == 2 && o.sets.back().second == 0.9f; } },
        { { "a", "-" }, [] (const RenderOptions& o) { return o.inputs == std::vector<juce::String> { "a", "-" }; } },
        { { "a" }, [] (const RenderOptions& o)
          { return o.bits == 16 && o.format == "wav" && o.rate == 0.0 && o.deviceRate == 0.0 && o.jobs == 0 && ! o.target && o.sets.empty(); } },
    };
    for (const auto& c : cases)
    {
        const auto parsed = parse (c.args);
        ASSERT_EQ (parsed.error, "") << ::testing::PrintToString (c.args);
        EXPECT_TRUE (c.holds (parsed.options)) << ::testing::PrintToString (c.args);
    }
}

// A fault names the option as it was written; a switch given a value is a fault, whichever switch.
TEST (RenderOptions, FaultsNameTheOption)
{
    // Each expected text is only the beginning of the message, so wording that follows it can
    // change freely. Numbers out of range share the text of malformed ones: 1000 jobs and "48k"
    // both get "wants a whole number". When -o is followed by --out, the message names the second
    // spelling, the one that made the repetition. A byte that is not UTF-8 in an option's name is
    // written out as an escape, so the message itself stays readable text.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        { { "a", "-o" }, "-o needs a value" },
        { { "a", "--out" }, "--out needs a value" },
        { { "a", "--out=" }, "--out needs a non-empty value" },
        { { "a", "--help=yes" }, "--help takes no value" },
        { { "a", "--version=1" }, "--version takes no value" },
        { { "a", "--analyse=1" }, "--analyse takes no value" },
        { { "a", "--json=false" }, "--json takes no value" },
        { { "a", "--bogus=1" }, "unknown option --bogus" },
        { { "a", "-x" }, "unknown option -x" },
        { { "a", "--set", "lowGain" }, "--set wants SLOT=VALUE" },
        { { "a", "--set", "quality=1.3" }, "--set quality: 1.3 is outside 0..1.25" },
        { { "a", "--set", "lowGain=1.25" }, "--set lowGain: 1.25 is outside 0..1" },
        { { "a", "--jobs", "1000" }, "--jobs wants a whole number" },
        { { "a", "--preview", "--device-rate", "48k" }, "--device-rate wants a whole number" },
        { { "a", "--preview", "--device-rate", "100" }, "--device-rate wants a whole number" },
        { { "a", "--device-rate", "48000" }, "--device-rate goes with --preview" },
        { { "a", "b", "--album", "--preview" }, "--album masters whole tracks with the offline chain" },
        { { "a", "b", "--album", "--selection", "1:2" }, "--album masters whole tracks with the offline chain" },
        { { "a", "b", "--album", "--match", "r" }, "--album does not take --match" },
        { { "a", "b", "--album", "-o", "x", "--out-dir", "y" }, "give either -o or --out-dir" },
        { {}, "no input file given" },
        { { "a", "" }, "an input file name is empty" },
        // An empty name after "--" once passed as an input.
        { { "a", "--", "" }, "an input file name is empty" },
        // The later destination once silently won.
        { { "a", "-o", "x.wav", "-o", "y.wav" }, "-o is given twice" },
        { { "a", "-o", "x.wav", "--out=y.wav" }, "--out is given twice" },
        { { "a", "b", "--out-dir", "x", "--out-dir", "y" }, "--out-dir is given twice" },
        // Bytes that are not UTF-8 (a lead byte whose sequence the text's end cuts short) once
        // made the parser read past the argument. Where no path is taken they are refused.
        { { "a", "--preset", "Mast\xe0\xe0\xff\xff" }, "an argument is not UTF-8 text" },
        { { "a", "--tag", "title=caf\xe9" }, "an argument is not UTF-8 text" },
        { { "a", "--set=lowGain\xf0" }, "an argument is not UTF-8 text" },
        { { "a", "-\xe9" }, "unknown option -\\xe9" },
        { { "a", "--out\xe9=x" }, "unknown option --out\\xe9" },
        // A run-on exponent once overflowed the number reader.
        { { "a", "--selection", "0000140789e31204347203103:1" }, "--selection wants START:END" },
        { { "a", "--set", "ceiling=1-2" }, "--set ceiling: \"1-2\" is not a number" },
    };
    for (const auto& [args, start] : cases)
    {
        const auto parsed = parse (args);
        // rfind with position 0 can match only at the very start, which makes this a "starts with"
        // check. A line that is wrongly accepted has an empty error and gives npos, so it fails as
        // well. As an EXPECT it lets the remaining rows run.
        EXPECT_EQ (parsed.error.rfind (start, 0), 0u) << ::testing::PrintToString (args) << " gave: " << parsed.error;
    }
}

// A path is any bytes on Linux: one that is not UTF-8 is kept as its bytes, beside text that
// shows it, whichever way it is given.
TEST (RenderOptions, PathsOfAnyBytesAreKept)
{
    struct Case
    {
        std::vector<std::string> args;
        std::function<bool (const RenderOptions&)> holds;
    };
    // The byte fields are filled only for names that are not UTF-8: "a" beside "b\xe9" gives the
    // bytes "" and "b\xe9", and the empty entry means the text already is the name. In the text
    // each bad byte becomes four visible characters, so "\xc0\x80" shows as two escapes. When
    // adding rows, note that a hex escape in C++ swallows every hex digit after it: a byte
    // followed by a letter from a to f needs the literal split in two.
    const std::vector<Case> cases = {
        { { "song\xf0", "-o", "out\xff.wav" }, [] (const RenderOptions& o)
          { return o.inputBytes == std::vector<std::string> { "song\xf0" } && o.inputs[0] == "song\\xf0"
                   && o.outFileBytes == "out\xff.wav" && o.outFile == "out\\xff.wav"; } },
        { { "a", "--out-dir=x\xc0\x80y", "b\xe9" }, [] (const RenderOptions& o)
          { return o.inputBytes == std::vector<std::string> { "", "b\xe9" } && o.inputs[0] == "a" && o.outDirBytes == "x\xc0\x80y"
                   && o.outDir == "x\\xc0\\x80y" && o.outFileBytes.empty(); } },
        { { "a", "--match", "ref\xe9.wav" }, [] (const RenderOptions& o)
          { return o.matchFileBytes == "ref\xe9.wav" && o.matchFile == "ref\\xe9.wav"; } },
        // A text value leaves no bytes behind; an album's -o names its folder, bytes and all.
        { { "a", "--match", "r\xe9", "--match-amount", "1", "-o", "x" }, [] (const RenderOptions& o)
          { return o.outFile == "x" && o.outFileBytes.empty() && o.matchFileBytes == "r\xe9"; } },
        { { "a", "b", "--album", "-o", "m\xe9" }, [] (const RenderOptions& o)
          { return o.outDirBytes == "m\xe9" && o.outFileBytes.empty() && o.outFile.isEmpty(); } },
        { { "a", "--", "-\xe9" }, [] (const RenderOptions& o) { return o.inputBytes.back() == "-\xe9"; } },
    };
    for (const auto& c : cases)
    {
        const auto parsed = parse (c.args);
        ASSERT_EQ (parsed.error, "") << ::testing::PrintToString (c.args);
        EXPECT_TRUE (c.holds (parsed.options)) << ::testing::PrintToString (c.args);
        // The two lists run in parallel, entry i of one belonging to entry i of the other, so
        // their lengths must agree even when no name needs its bytes.
        EXPECT_EQ (parsed.options.inputBytes.size(), parsed.options.inputs.size());
    }
}
