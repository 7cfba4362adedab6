/*
 * Turns the command line into a RenderOptions value, or into one message saying what is wrong with
 * it, without opening any input. A table ties each option name to a small setter that checks a
 * single value and stores it; parse() walks the arguments, looks up the table, hands over the
 * value and afterwards checks the options against each other. The setters and parse() report bad
 * usage by throwing UsageError, which parseRenderOptions() catches and turns into text, so the
 * first mistake found ends the parsing. The usage text is built here too, with its list of slots
 * and ranges generated from the control specs that --set is checked against.
 */
#include "cli/RenderOptions.h"

#include "base/Controls.h"
#include "base/ValueFormat.h"
#include "export/Mp3Encoder.h"
#include "processor/LoudnessTargetSearch.h"

#include <algorithm>
#include <cmath>

namespace
{
// Thrown by the setters and by parse(), and caught only in parseRenderOptions(). A call made
// outside that try block would let it escape.
struct UsageError
{
    std::string message;
};

// Returns false for text that is no plain number or has no finite value. The callers test the
// result before they use the value, because the value is written even when the finite check then
// fails.
bool parseNumber (const juce::String& text, double& value)
{
    if (! isPlainNumber (text))
        return false;
    value = text.trim().getDoubleValue();
    // The callers check ranges with < and >, which are both false for a NaN, so a value that is
    // not finite has to be stopped here.
    return std::isfinite (value);
}

// Shows the user's own value inside an error message.
std::string quoted (const juce::String& v) { return "\"" + quotableOnOneLine (v.toStdString()) + "\""; }

// Handles one SLOT=VALUE. The text is split at the first '=', so "lowCut=0.5" gives the slot name
// "lowCut" and the number text "0.5". Spaces around the name are dropped.
void setControl (RenderOptions& o, const juce::String& v)
{
    const auto name = v.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto text = v.fromFirstOccurrenceOf ("=", false, false);
    const int slot = slotForName (name.toRawUTF8());
    double number = 0.0;
    // A missing '=' needs its own test: upToFirstOccurrenceOf then returns the whole text, so a
    // bare slot name would still be found. A negative slot has to be refused before controlSpec()
    // is asked for it.
    if (! v.containsChar ('=') || slot < 0)
        throw UsageError { "--set wants SLOT=VALUE with SLOT one of " + controlNames() + " (got " + quoted (v) + ")" };
    if (! parseNumber (text, number))
        throw UsageError { "--set " + name.toStdString() + ": " + quoted (text) + " is not a number" };
    const auto& spec = controlSpec (slot);
    // The upper limit comes from presetMaximum(), not from the spec. slotHelp() prints the same
    // limit, so the help and this check agree.
    const float highest = presetMaximum (slot);
    if (number < spec.minimum || number > highest)
        throw UsageError { "--set " + name.toStdString() + ": " + juce::String (number).toStdString() + " is outside "
                           + juce::String (spec.minimum).toStdString() + ".." + juce::String (highest).toStdString() };
    // A switch has passed the range check by now, but a value between its two states, such as 0.5,
    // is still refused.
    if (spec.isSwitch && number != 0.0 && number != 1.0)
        throw UsageError { "--set " + name.toStdString() + ": use 0 (off) or 1 (on)" };
    // Appended, not replaced: when a slot is set twice both entries are kept, in command line
    // order.
    o.sets.emplace_back (slot, (float) number);
}

void setRate (RenderOptions& o, const juce::String& v)
{
    // A rate of 0 stands for the source's own rate. parse() relies on that when it tests rate > 0
    // to see whether a fixed rate was asked for.
    if (v == "same")
        o.rate = 0.0;
    else if (v == "44100" || v == "48000" || v == "88200" || v == "96000")
        o.rate = v.getDoubleValue();
    else
        throw UsageError { "--rate must be same, 44100, 48000, 88200 or 96000 (got " + quoted (v) + ")" };
}

// Splits at the first ':', so "1.5:10" is stored as the pair 1.5 and 10 seconds. An empty range
// such as "5:5" is refused because END must be greater than START. Whether the range lies inside
// the file is not checked here.
void setSelection (RenderOptions& o, const juce::String& v)
{
    double start = 0.0, end = 0.0;
    if (! v.containsChar (':') || ! parseNumber (v.upToFirstOccurrenceOf (":", false, false), start)
        || ! parseNumber (v.fromFirstOccurrenceOf (":", false, false), end) || start < 0.0 || end <= start)
        throw UsageError { "--selection wants START:END in seconds with 0 <= START < END (got " + quoted (v) + ")" };
    o.selection = std::make_pair (start, end);
}

void setTarget (RenderOptions& o, const juce::String& v)
{
    double lufs = 0.0;
    // "off" stores an empty optional, while a loudness stores a filled one. The allowed range is
    // decided by LoudnessTargetSearch, so the limits written in the message must be kept in step
    // with it.
    if (v == "off")
        o.target = std::optional<float>();
    else if (parseNumber (v, lufs) && LoudnessTargetSearch::isValidTarget (lufs))
        o.target = std::optional<float> ((float) lufs);
    else
        throw UsageError { "--target-lufs wants off or a loudness from -30 to -6 (got " + quoted (v) + ")" };
}

void setDeviceRate (RenderOptions& o, const juce::String& v)
{
    double rate = 0.0;
    // The digits test refuses signs, fractions and exponents, for example "44100.5". It lets an
    // empty text through, which the later conditions stop: even read as 0 it would be below 8000.
    if (! v.containsOnly ("0123456789") || ! parseNumber (v, rate) || rate < 8000.0 || rate > 768000.0)
        throw UsageError { "--device-rate wants a whole number of Hz from 8000 to 768000 (got " + quoted (v) + ")" };
    o.deviceRate = rate;
}

void setBits (RenderOptions& o, const juce::String& v)
{
    if (v != "16" && v != "24" && v != "32")
        throw UsageError { "--bits must be 16, 24 or 32 (got " + quoted (v) + ")" };
    // The text is one of three known values here, so the conversion cannot fail.
    o.bits = v.getIntValue();
}

void setDither (RenderOptions& o, const juce::String& v)
{
    if (v == "none") o.dither = DitherType::none;
    else if (v == "rect") o.dither = DitherType::rectangular;
    else if (v == "tpdf") o.dither = DitherType::triangular;
    else if (v == "powr2") o.dither = DitherType::powR2;
    else throw UsageError { "--dither must be none, rect, tpdf or powr2 (got " + quoted (v) + ")" };
}

void setFormat (RenderOptions& o, const juce::String& v)
{
    if (v != "wav" && v != "aiff" && v != "flac" && v != "mp3")
        throw UsageError { "--format must be wav, aiff, flac or mp3 (got " + quoted (v) + ")" };
    o.format = v;
}

// containsOnly() is true for an empty text, hence the separate isEmpty() test. At most three
// digits are let through, so getIntValue() cannot overflow before holdsBitrate() judges the
// number.
void setBitrate (RenderOptions& o, const juce::String& v)
{
    if (! v.containsOnly ("0123456789") || v.isEmpty() || v.length() > 3 || ! Mp3Encoder::holdsBitrate (v.getIntValue()))
        throw UsageError { "--bitrate must be 128, 160, 192, 224, 256 or 320 (got " + quoted (v) + ")" };
    o.bitrate = v.getIntValue();
}

void setTag (RenderOptions& o, const juce::String& v)
{
    // Only the key is trimmed and lowercased. The value is taken as it stands after the first '=',
    // so "Title=A=B" gives the key "title" with the value "A=B", and "title=" gives an empty
    // value.
    const auto key = v.upToFirstOccurrenceOf ("=", false, false).trim().toLowerCase();
    if (! v.containsChar ('=') || ! AudioTags::keys().contains (key))
        throw UsageError { "--tag wants KEY=VALUE with KEY one of " + AudioTags::keys().joinIntoString (" ").toStdString()
                           + " (got " + quoted (v) + ")" };
    o.tags.emplace_back (key, v.fromFirstOccurrenceOf ("=", false, false));
}

void setPeakDetector (RenderOptions& o, const juce::String& v)
{
    if (v == "oversampled") o.peakDetector = ProcessorTypeI::PeakDetector::oversampled;
    else if (v == "curve") o.peakDetector = ProcessorTypeI::PeakDetector::curve;
    else throw UsageError { "--true-peak-detector must be oversampled or curve (got " + quoted (v) + ")" };
}

void setJobs (RenderOptions& o, const juce::String& v)
{
    // Three digits at most keep the number within 999 and getIntValue() free of overflow. "0" and
    // "000" pass the digit tests and are refused by the last condition.
    if (! v.containsOnly ("0123456789") || v.isEmpty() || v.length() > 3 || v.getIntValue() < 1)
        throw UsageError { "--jobs wants a whole number from 1 to 999 (got " + quoted (v) + ")" };
    o.jobs = v.getIntValue();
}

void setMatchAmount (RenderOptions& o, const juce::String& v)
{
    double amount = 0.0;
    if (! parseNumber (v, amount) || amount < 0.0 || amount > 1.0)
        throw UsageError { "--match-amount wants a number from 0 to 1 (got " + quoted (v) + ")" };
    o.matchAmount = (float) amount;
}

// Tells parse() whether an option takes a value, and whether an empty one may reach the setter.
// With "value" it may, so that the setter itself refuses it in its own words.
enum class Takes
{
    nothing,
    value,
    name // a value that may not be empty: an empty one would silently mean the default
};

// One row of the option table. The setter is a plain function pointer, so a lambda used in the
// table must not capture anything.
struct OptionRow
{
    const char* name;
    const char* alias; // or nullptr
    Takes takes;
    // Receives text that is valid UTF-8. For a path that is not, this is a readable form for
    // display, and the real bytes go through the field below.
    void (*set) (RenderOptions&, const juce::String& value);
    bool once = false; // given twice is refused: the later would silently win
    std::string RenderOptions::*bytes = nullptr; // a path's: where a value that is not UTF-8 goes
};

// To add an option, add a row here and a line in renderUsage(). A row without a bytes member
// refuses values that are not UTF-8. The rows' addresses serve as the options' identity in
// parse().
const OptionRow optionRows[] = {
    { "--help", "-h", Takes::nothing, [] (RenderOptions& o, const juce::String&) { o.help = true; } },
    { "--version", nullptr, Takes::nothing, [] (RenderOptions& o, const juce::String&) { o.version = true; } },
    { "--out", "-o", Takes::name, [] (RenderOptions& o, const juce::String& v) { o.outFile = v; }, true, &RenderOptions::outFileBytes },
    { "--out-dir", nullptr, Takes::name, [] (RenderOptions& o, const juce::String& v) { o.outDir = v; }, true, &RenderOptions::outDirBytes },
    { "--preset", nullptr, Takes::name, [] (RenderOptions& o, const juce::String& v) { o.preset = v; } },
    { "--set", nullptr, Takes::value, setControl },
    { "--rate", nullptr, Takes::value, setRate },
    { "--selection", nullptr, Takes::value, setSelection },
    { "--target-lufs", nullptr, Takes::value, setTarget },
    { "--match", nullptr, Takes::name, [] (RenderOptions& o, const juce::String& v) { o.matchFile = v; }, true, &RenderOptions::matchFileBytes },
    { "--match-amount", nullptr, Takes::value, setMatchAmount, true },
    { "--bits", nullptr, Takes::value, setBits },
    { "--dither", nullptr, Takes::value, setDither },
    { "--format", nullptr, Takes::value, setFormat },
    { "--bitrate", nullptr, Takes::value, setBitrate },
    { "--tag", nullptr, Takes::value, setTag },
    { "--true-peak-detector", nullptr, Takes::value, setPeakDetector },
    { "--preview", nullptr, Takes::nothing, [] (RenderOptions& o, const juce::String&) { o.preview = true; } },
    { "--device-rate", nullptr, Takes::value, setDeviceRate },
    { "--jobs", nullptr, Takes::value, setJobs },
    { "--reference", nullptr, Takes::nothing, [] (RenderOptions& o, const juce::String&) { o.reference = true; } },
    { "--album", nullptr, Takes::nothing, [] (RenderOptions& o, const juce::String&) { o.album = true; } },
    { "--force", nullptr, Takes::nothing, [] (RenderOptions& o, const juce::String&) { o.force = true; } },
    { "--json", nullptr, Takes::nothing, [] (RenderOptions& o, const juce::String&) { o.json = true; } },
    { "--quiet", nullptr, Takes::nothing, [] (RenderOptions& o, const juce::String&) { o.quiet = true; } },
    { "--analyze", "--analyse", Takes::nothing, [] (RenderOptions& o, const juce::String&) { o.analyze = true; } },
    { "--list-presets", nullptr, Takes::nothing, [] (RenderOptions& o, const juce::String&) { o.listPresets = true; } },
};

// Matches the whole name, case included, and returns null when there is no such option. The
// pointer leads into the static table, so it stays valid and can be compared with others.
const OptionRow* findOption (const juce::String& arg)
{
    for (const auto& row : optionRows)
        if (arg == row.name || (row.alias != nullptr && arg == row.alias))
            return &row;
    return nullptr;
}

// Expects well-formed UTF-8, so check with isText() or pass the result of readableBytes() first.
juce::String fromUtf8 (const std::string& s) { return juce::String (juce::CharPointer_UTF8 (s.c_str())); }

bool isText (const std::string& s) { return isWellFormedUtf8 (s.data(), s.size()); }

// Reads the arguments once from left to right, then checks the combinations. An option that may be
// repeated keeps its last value, except --set and --tag, which collect theirs.
RenderOptions parse (const std::vector<std::string>& args)
{
    RenderOptions o;
    bool optionsEnded = false;
    std::vector<const OptionRow*> given;
    // An input's bytes are kept when they are no text; JUCE's strings read a broken UTF-8
    // sequence past the end of the text, so they only hold what shows it.
    auto addInput = [&o] (const std::string& bytes)
    {
        // Refused after "--" as before it.
        if (bytes.empty())
            throw UsageError { "an input file name is empty" };
        // inputs and inputBytes grow together, so the same index means the same file. An empty
        // entry in inputBytes says that the text in inputs is the exact name.
        const bool text = isText (bytes);
        o.inputs.push_back (text ? fromUtf8 (bytes) : fromUtf8 (readableBytes (bytes)));
        o.inputBytes.push_back (text ? std::string() : bytes);
    };
    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& bytes = args[i];
        // After "--" every argument is an input, even one that starts with a dash.
        if (optionsEnded)
        {
            addInput (bytes);
            continue;
        }
        if (bytes == "--")
        {
            optionsEnded = true;
            continue;
        }
        std::string name = bytes;
        std::optional<std::string> inlineValue;
        // Only the first '=' splits, so "--set=lowCut=0.5" becomes the name "--set" and the value
        // "lowCut=0.5". Short options are not split: "-o=x" matches no row and is refused as
        // unknown.
        if (bytes.rfind ("--", 0) == 0 && bytes.find ('=') != std::string::npos)
        {
            inlineValue = bytes.substr (bytes.find ('=') + 1);
            name = bytes.substr (0, bytes.find ('='));
        }

        const auto* row = isText (name) ? findOption (fromUtf8 (name)) : nullptr;
        if (row == nullptr)
        {
            // A lone "-" counts as an input name because of the size test. Longer arguments with a
            // leading dash need "--" before them to be taken as files.
            if (bytes.size() > 1 && bytes[0] == '-')
                throw UsageError { "unknown option " + quotableOnOneLine (name) };
            addInput (bytes);
            continue;
        }
        const auto arg = fromUtf8 (name);

        // Rows are compared by address, so "-o a --out b" counts as the same option given twice.
        if (row->once && std::find (given.begin(), given.end(), row) != given.end())
            throw UsageError { arg.toStdString() + " is given twice; give one output" };
        given.push_back (row);

        std::string valueBytes;
        if (row->takes == Takes::nothing)
        {
            if (inlineValue)
                throw UsageError { arg.toStdString() + " takes no value" };
        }
        else if (inlineValue)
            valueBytes = *inlineValue;
        else if (i + 1 < args.size())
            valueBytes = args[++i];
        else
            throw UsageError { arg.toStdString() + " needs a value" };

        if (row->takes == Takes::name && valueBytes.empty())
            throw UsageError { arg.toStdString() + " needs a non-empty value" };
        const bool text = isText (valueBytes);
        // Only the path options have a place for raw bytes; elsewhere a value that is not UTF-8
        // would be altered by the conversion, so it is refused.
        if (! text && row->bytes == nullptr)
            throw UsageError { "an argument is not UTF-8 text (" + arg.toStdString() + " " + quotableOnOneLine (valueBytes) + ")" };
        row->set (o, text ? fromUtf8 (valueBytes) : fromUtf8 (readableBytes (valueBytes)));
        // Written after the setter, with the same convention as inputBytes: empty when the text is
        // exact, otherwise the bytes as given.
        if (row->bytes != nullptr)
            o.*(row->bytes) = text ? std::string() : valueBytes;
    }

    // These requests need no input, so they return before the checks below. The values were
    // already checked in the loop, so "--bits 8 --help" is still an error.
    if (o.help || o.version || o.listPresets)
        return o;
    if (o.inputs.empty())
        throw UsageError { "no input file given" };
    // The combinations are checked only now because options may come in any order: "--bits 32
    // --format flac" and the reverse must give the same answer.
    if (o.outFile.isNotEmpty() && o.outDir.isNotEmpty())
        throw UsageError { "give either -o or --out-dir, not both" };
    if (o.album)
    {
        // An album's masters go in one folder: -o names it.
        if (o.outFile.isNotEmpty())
        {
            // outDir is empty here, since giving both was refused above, so the swap moves the
            // name over and leaves outFile empty. That must happen before the check on several
            // inputs below, which would otherwise refuse an album with -o. The raw bytes move
            // along, or the folder would lose its exact name.
            std::swap (o.outFile, o.outDir);
            std::swap (o.outFileBytes, o.outDirBytes);
        }
        // The detector is judged by its value, so spelling out "--true-peak-detector oversampled"
        // with --album is accepted.
        if (o.preview || o.reference || o.selection || o.peakDetector != ProcessorTypeI::PeakDetector::oversampled)
            throw UsageError { "--album masters whole tracks with the offline chain; leave out --preview, --reference, "
                               "--selection and --true-peak-detector curve" };
        if (o.matchFile.isNotEmpty())
            throw UsageError { "--album does not take --match: match the tracks one at a time" };
    }
    if (o.outFile.isNotEmpty() && o.inputs.size() > 1)
        throw UsageError { "-o names one output file; use --out-dir for several inputs" };
    if (o.format == "flac" && o.bits == 32)
        throw UsageError { "FLAC holds 16 or 24 bits; use --bits 16 or 24" };
    // A bitrate of 0 means that --bitrate was not given.
    if (o.bitrate != 0 && o.format != "mp3")
        throw UsageError { "--bitrate is for --format mp3" };
    // Only a rate asked for can be judged here. With "same" the rate is 0 and passes, as the
    // source has not been opened yet.
    if (o.format == "mp3" && (o.rate == 88200.0 || o.rate == 96000.0))
        throw UsageError { "MP3 holds rates up to 48000 Hz; use --rate 44100 or 48000" };
    if (o.preview && o.rate > 0.0)
        throw UsageError { "--preview plays at the file's own rate; leave out --rate" };
    if (o.deviceRate > 0.0 && ! o.preview)
        throw UsageError { "--device-rate goes with --preview" };
    if (o.matchAmount && o.matchFile.isEmpty())
        throw UsageError { "--match-amount goes with --match" };
    if (o.matchFile.isNotEmpty() && (o.preview || o.reference))
        throw UsageError { "--match masters with the offline chain; leave out --preview and --reference" };
    return o;
}

// "lowCut lowGain ... (0..1), ceiling (-6..0 dB), truePeak (0 or 1)": the slots grouped by range.
std::string slotHelp()
{
    // Neighbouring specs whose range reads the same share one group, so the text follows the order
    // of controlSpecs(); a range that returns later starts a new group.
    std::string text, group;
    const ControlSpec* previous = nullptr;
    auto range = [] (const ControlSpec& s)
    {
        if (s.isSwitch)
            return std::string ("0 or 1");
        // The unit is added only when the minimum is negative, as for the ceiling in dB. It is
        // part of the compared text, so slots with different units there do not share a group.
        return juce::String (s.minimum).toStdString() + ".." + juce::String (presetMaximum (s.slot)).toStdString()
               + (s.minimum < 0.0f ? std::string (" ") + s.unit : std::string());
    };
    // Ends the current group with the range of the last spec put in it. It does nothing before the
    // first spec.
    auto close = [&]
    {
        if (previous != nullptr)
            text += (text.empty() ? "" : ", ") + group + " (" + range (*previous) + ")";
        group.clear();
    };
    for (const auto& spec : controlSpecs())
    {
        // Must run before the new name is added and previous moves on, or the name would land in
        // the group with the wrong range.
        if (previous != nullptr && range (*previous) != range (spec))
            close();
        group += (group.empty() ? "" : " ") + std::string (spec.name);
        // The pointer is used once more after the loop, so the specs must outlive it.
        previous = &spec;
    }
    // The loop closes a group only when the next range differs, so the last one is still open
    // here.
    close();

    // Wrapped at 100 columns like the rest of the text.
    std::string wrapped, line = "SLOT is one of";
    juce::StringArray words;
    words.addTokens (juce::String (text), " ", "");
    for (const auto& w : words)
    {
        // The 1 is the space before the word: a line of 95 and a word of 4 make exactly 100 and
        // stay together, while a line of 96 would wrap. A word is never split, so one that is too
        // long gets a line of its own.
        if (line.size() + 1 + (size_t) w.length() > 100)
        {
            wrapped += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + w.toStdString();
    }
    return wrapped + line + ".\n";
}
}

// The entry point for the parser. When parsing fails, the assignment to options never happens, so
// they keep their defaults and only the error is filled in. Exceptions other than UsageError pass
// through to the caller.
ParsedRenderOptions parseRenderOptions (const std::vector<std::string>& args)
{
    ParsedRenderOptions parsed;
    try
    {
        parsed.options = parse (args);
    }
    catch (const UsageError& e)
    {
        // An empty message is replaced, so a failure is never reported with an empty text.
        parsed.error = e.message.empty() ? std::string ("bad arguments") : e.message;
    }
    return parsed;
}

// The text is built on the first call and kept in a static, so the returned pointer stays valid
// after the function returns; the caller must not free it. The slot list comes from slotHelp(),
// but the other ranges and defaults are written by hand and must be changed together with the
// setters.
const char* renderUsage()
{
    static const std::string text =
        std::string ("usage: tamberlo-render IN... [-o OUT | --out-dir DIR] [--preset NAME] [--set SLOT=VALUE]...\n"
                     "                       [--rate same|44100|48000|88200|96000] [--selection START:END]\n"
                     "                       [--target-lufs off|LUFS] [--match REF [--match-amount 0..1]]\n"
                     "                       [--bits 16|24|32] [--dither none|rect|tpdf|powr2] [--format wav|aiff|flac|mp3]\n"
                     "                       [--bitrate 128..320] [--tag KEY=VALUE]...\n"
                     "                       [--force] [--json] [--quiet] [--jobs N] [--reference]\n"
                     "                       [--preview [--device-rate HZ]] [--true-peak-detector oversampled|curve]\n"
                     "       tamberlo-render --album IN... [-o DIR | --out-dir DIR] [options as above]\n"
                     "       tamberlo-render --analyze IN... [--json]\n"
                     "       tamberlo-render --list-presets [--json]\n"
                     "\n"
                     "Masters each IN (WAV, AIFF, FLAC, MP3) as Tamberlo II does and writes <name>.tamberlo.<ext>\n"
                     "beside it (or OUT, or in DIR). Defaults: the first preset, the source's rate, 16 bits, no\n"
                     "dither, WAV.\n")
        + slotHelp() + "START:END is in seconds. --target-lufs (-30..-6) finds the drive and gain that put the\n"
                      "master's integrated loudness there under the ceiling. --match REF (WAV, AIFF, FLAC, MP3, at\n"
                      "least 3 s) gives the master the reference's tonal balance, its correction (+-12 dB, scaled\n"
                      "by --match-amount, default 1) inside the linear-phase equaliser, and the reference's loudness\n"
                      "(within -30..-6 LUFS) as target unless --target-lufs says. --preview writes what the realtime\n"
                      "chain plays instead of the master (<name>.preview.tamberlo.<ext>); --device-rate: as played\n"
                      "on a device at that rate, the player's rate conversion included. --true-peak-detector:\n"
                      "how TRUE PEAK reads the peak (oversampled: as BS.1770 meters read it; curve: the older\n"
                      "cubic curve). FLAC takes 16 or 24 bits; MP3 is constant bit rate (320 kbps unless --bitrate\n"
                      "says), its decoded true peak kept under the ceiling. Tags (title artist album track date\n"
                      "genre comment copyright) are carried over from the source; --tag KEY=VALUE sets one\n"
                      "(empty: none).\n"
                      "--album masters the inputs as one set: one level, drive and gain for all, decided from the\n"
                      "album's loudest peak and its integrated loudness, so the tracks keep their relative levels.\n"
                      "Exit status: 0 done, 1 some input failed, 2 bad usage.\n";
    return text.c_str();
}
