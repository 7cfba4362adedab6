/*
 * Pins down the XML text that writePresetXml produces and what readPresetXml makes of it, with
 * exact strings, round trips and tables of cases. The write tests start from samplePreset, compare
 * the text, then usually send it through readBack and expectSameRecord. The read tests feed
 * hand-written text through the same two helpers and compare against a default Preset with a few
 * fields changed. Since readBack starts from a default Preset, whatever the reader leaves alone
 * shows up as a default in the comparison.
 */
#include "presets/PresetXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <functional>
#include <locale>

namespace
{
// Returns null when the text does not parse, after recording a failure with the parser's own
// message. EXPECT rather than ASSERT is needed because a fatal gtest assertion can only stand in a
// function returning void.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    juce::XmlDocument document (text);
    // Has to be set before getDocumentElement, which does the parsing. It drops text nodes that
    // hold only whitespace.
    document.setEmptyTextElementsIgnored (true);
    auto e = document.getDocumentElement();
    EXPECT_NE (e, nullptr) << document.getLastParseError();
    return e;
}

// Text that does not parse comes back as an untouched default Preset. A case that expects defaults
// would then compare equal, so it is the failure recorded in parse that keeps broken XML from
// passing as a good case.
Preset readBack (const juce::String& text)
{
    Preset p;
    if (auto e = parse (text))
        readPresetXml (p, *e);
    return p;
}

// Target and match stay unset, so tests that need one add it themselves. The values lie inside
// their controls' ranges and have few digits, so a round trip neither clamps nor rounds them
// visibly.
Preset samplePreset()
{
    Preset p;
    p.name = "Night Drive";
    p.version = "2.1.0";
    p.isProtected = false;
    p.controls[lowCutSlot] = 0.5f;
    p.controls[lowGainSlot] = 0.73f;
    p.controls[bodyGainSlot] = 0.4f;
    p.controls[claritySlot] = 1.0f;
    p.controls[brightnessSlot] = 0.0f;
    p.controls[loudnessSlot] = 0.25f;
    p.controls[compressionSlot] = 0.3f;
    p.controls[qualitySlot] = 0.75f;
    p.controls[lowCutStereoSlot] = 0.85f;
    p.controls[loudnessReleaseSlot] = 0.5f;
    // Differs from the default of -0.33, and truePeak below from its default of 0, so a reader
    // that skipped either element would fail the round trips.
    p.controls[ceilingSlot] = -0.3f;
    p.controls[truePeakSlot] = 1.0f;
    return p;
}

// Failures here are not fatal, so one run reports each field that differs.
void expectSameRecord (const Preset& a, const Preset& b)
{
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.version, b.version);
    EXPECT_EQ (a.isProtected, b.isProtected);
    // Walking the spec table means a control added there is compared without a change here.
    // EXPECT_FLOAT_EQ allows 4 units in the last place, which absorbs the trip through decimal
    // text, and the spec's name tells which control differed.
    for (const auto& spec : controlSpecs())
        EXPECT_FLOAT_EQ (a.controls[(size_t) spec.slot], b.controls[(size_t) spec.slot]) << spec.name;
    // Target and match go through their own ==, with no tolerance added here, so tests should use
    // values that decimal text carries exactly, such as -23.5.
    EXPECT_EQ (a.targetLufs, b.targetLufs);
    EXPECT_EQ (a.match, b.match);
}

// "<preset><match ...>0 0 ... 0</match></preset>" with value at band, kept for the table's life.
const char* matchRecord (const char* attributes, int band, const char* value, int count = PresetMatch::numBands)
{
    // The returned pointers are stored in the ReadCase table, so the strings must outlive the call
    // and never move. A deque's push_back leaves existing elements in place, where a growing
    // vector would relocate them and could leave earlier pointers dangling.
    static std::deque<std::string> kept;
    std::string text = std::string ("<preset><match") + attributes + ">";
    // Band 3 with "loud" gives "0 0 0 loud 0 ...". A smaller count makes a record that is short of
    // bands.
    for (int k = 0; k < count; ++k)
        text += std::string (k > 0 ? " " : "") + (k == band ? value : "0");
    kept.push_back (text + "</match></preset>");
    return kept.back().c_str();
}

// A numpunct that would write 0,5 and group digits, to catch formatting that follows the locale.
struct CommaNumbers : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character's numeric value is the group size, so this is groups of three digits, not the
    // digit '3'. With this facet 1234.5 would come out as 1.234,5.
    std::string do_grouping() const override { return "\3"; }
};
}

TEST (PresetXmlWrite, WritesTheRecordByteForByte)
{
    // The expected text fixes details a parser would not notice: the leading newline, no XML
    // declaration, no blanks between elements, the order of the controls, and 1.0f written as 1.
    EXPECT_EQ (writePresetXml (samplePreset()),
               "\n<preset><name>Night Drive</name><version>2.1.0</version><protected>false</protected><data>"
               "<lowCut>0.5</lowCut><lowGain>0.73</lowGain><bodyGain>0.4</bodyGain><clarity>1</clarity>"
               "<brightness>0</brightness><loudness>0.25</loudness><compression>0.3</compression>"
               "<quality>0.75</quality><lowCutStereo>0.85</lowCutStereo><loudnessRelease>0.5</loudnessRelease>"
               "<ceiling>-0.3</ceiling><truePeak>1</truePeak></data></preset>");
}

// A target is one more element at the end of the data, and only a record that has one gets it.
TEST (PresetXmlWrite, ATargetIsWrittenLastInTheDataAndReadBack)
{
    Preset p = samplePreset();
    p.targetLufs = -14.0f;
    const auto withTarget = writePresetXml (p);
    // Clearing the target on the same record leaves it as the only difference between the two
    // texts.
    p.targetLufs.reset();
    const auto without = writePresetXml (p);

    EXPECT_EQ (withTarget, without.replace ("</truePeak></data>", "</truePeak><targetLufs>-14</targetLufs></data>"));
    // Ignoring case catches an empty or differently spelled target element too.
    EXPECT_FALSE (without.containsIgnoreCase ("target")) << without;

    p.targetLufs = -23.5f;
    expectSameRecord (readBack (writePresetXml (p)), p);
}

// A match is an element of its own after the data, where a reader that knows none passes over
// it; it reads back to the thousandth of a decibel.
TEST (PresetXmlWrite, AMatchFollowsTheDataAndReadsBack)
{
    Preset p = samplePreset();
    const auto without = writePresetXml (p);
    PresetMatch match;
    // Steps of a quarter decibel are exact both in float and in three decimals, so the match can
    // be compared without tolerance. Band 0 is 0.25 * -15 = -3.75, and the last band's 3.750 is
    // 0.25 * 15.
    for (int k = 0; k < PresetMatch::numBands; ++k)
        match.bandDb[(size_t) k] = 0.25f * (float) (k - 15);
    match.amount = 0.5f;
    p.match = match;
    const auto text = writePresetXml (p);
    // Cutting only the closing tag off the text without a match shows that adding one leaves
    // everything before it unchanged.
    EXPECT_TRUE (text.startsWith (without.upToLastOccurrenceOf ("</preset>", false, false) + "<match amount=\"0.500\">-3.750 -3.500"))
        << text;
    EXPECT_TRUE (text.endsWith ("3.750</match></preset>")) << text;
    expectSameRecord (readBack (text), p);
}

TEST (PresetXmlWrite, EscapesTheNameAndReadsItBackUnchanged)
{
    Preset p = samplePreset();
    // fromUTF8 is needed because JUCE's plain const char* constructor expects ASCII. The accented
    // letters must be written as they are, while the five XML special characters become entities.
    p.name = juce::String::fromUTF8 ("Tom & Jerry's \"best\" <mix> \xc3\xa9t\xc3\xa9");
    const auto text = writePresetXml (p);

    EXPECT_TRUE (text.contains ("<name>Tom &amp; Jerry&apos;s &quot;best&quot; &lt;mix&gt; \xc3\xa9t\xc3\xa9</name>"))
        << text;
    expectSameRecord (readBack (text), p);
}

TEST (PresetXmlWrite, NumbersIgnoreTheProgramsLocale)
{
    // The locale takes ownership of the facet, so it is not deleted here. The call returns the
    // former global locale, which has to be put back.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new CommaNumbers));
    Preset p = samplePreset();
    // Far below the ceiling's range, but the writer does not clamp. Four digits before the point
    // are needed for grouping to show, as -1.234,5.
    p.controls[ceilingSlot] = -1234.5f;
    const auto text = writePresetXml (p);
    // Restored before the checks, so that they and later tests run under the usual locale.
    std::locale::global (previous);

    EXPECT_TRUE (text.contains ("<lowCut>0.5</lowCut>")) << text;
    EXPECT_TRUE (text.contains ("<ceiling>-1234.5</ceiling>")) << text;
}

// Six significant digits in %g form, and back to the same six digits.
struct NumberCase
{
    float value;
    const char* text;
};

// gtest finds this by argument-dependent lookup, so it must stay in NumberCase's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo (const NumberCase& c, std::ostream* os) { *os << c.text; }

class PresetXmlNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P (PresetXmlNumbers, AreWrittenWithSixSignificantDigitsAndReadBack)
{
    Preset p = samplePreset();
    p.controls[loudnessSlot] = GetParam().value;
    const auto text = writePresetXml (p);

    EXPECT_TRUE (text.contains (juce::String ("<loudness>") + GetParam().text + "</loudness>")) << text;

    // Read back as the same six digits, then clamped to the knob's range 0..1.
    const float read = readBack (text).controls[loudnessSlot];
    // The writer puts out the value as it is and the reader clamps it, so 2000000 is written as
    // 2e+06 but comes back as 1, and -6 comes back as 0.
    const double v = juce::jlimit (0.0, 1.0, (double) GetParam().value);
    // Rounding to six significant digits moves a value by at most 5 parts in a million. For
    // example 0.123456789 returns as 0.123457, off by about 2.1e-7 where about 6.2e-7 is allowed.
    // The added 1e-30 keeps the bound above zero when v is 0.
    EXPECT_NEAR (read, v, std::abs (v) * 5.0e-6 + 1.0e-30);
}

INSTANTIATE_TEST_SUITE_P (Table, PresetXmlNumbers, ::testing::Values (
    NumberCase { 0.73f, "0.73" },
    NumberCase { -0.3f, "-0.3" },
    NumberCase { 1.0f, "1" },
    NumberCase { 0.0f, "0" },
    NumberCase { 0.0001f, "0.0001" },
    NumberCase { 0.00001f, "1e-05" },
    NumberCase { 2000000.0f, "2e+06" },
    NumberCase { 123456.0f, "123456" },
    NumberCase { 1234567.0f, "1.23457e+06" },
    NumberCase { 0.123456789f, "0.123457" },
    NumberCase { -6.0f, "-6" },
    NumberCase { 3.0e-20f, "3e-20" }));

// Reading hand-written or older records.
struct ReadCase
{
    const char* label;
    const char* xml;
    Preset expected;
};

// Starts from the defaults, so a row states only what its XML should change, and all the other
// fields are checked to have stayed at their defaults.
Preset with (std::function<void (Preset&)> change)
{
    Preset p;
    change (p);
    return p;
}

void PrintTo (const ReadCase& c, std::ostream* os) { *os << c.label; }

class PresetXmlRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P (PresetXmlRead, FillsTheRecord)
{
    // The comparisons fail inside shared helpers, so the trace is what ties a failure to its row.
    SCOPED_TRACE (GetParam().label);
    expectSameRecord (readBack (GetParam().xml), GetParam().expected);
}

// The rows fix how the reader treats bad input. A control that is not wholly a number keeps its
// default, and one out of range is clamped: a ceiling of 20 becomes 0. A target out of range is
// dropped instead, and a match counts only if it has the full number of bands and each is a
// number. Element names match in any case, but the protected value must be exactly "true".
// truePeak becomes 1 only above 0.5.
INSTANTIATE_TEST_SUITE_P (Table, PresetXmlRead, ::testing::Values (
    ReadCase { "older record without ceiling and truePeak",
               "<preset><name>Old</name><version>1.0.0</version><protected>true</protected><data>"
               "<lowCut>0.1</lowCut><lowGain>0.2</lowGain><bodyGain>0.3</bodyGain><clarity>0.4</clarity>"
               "<brightness>0.5</brightness><loudness>0.6</loudness><compression>0.7</compression>"
               "<quality>0.75</quality><lowCutStereo>0.8</lowCutStereo><loudnessRelease>0.9</loudnessRelease>"
               "</data></preset>",
               with ([] (Preset& p) {
                   p.name = "Old"; p.version = "1.0.0"; p.isProtected = true;
                   p.controls[lowCutSlot] = 0.1f; p.controls[lowGainSlot] = 0.2f; p.controls[bodyGainSlot] = 0.3f; p.controls[claritySlot] = 0.4f; p.controls[brightnessSlot] = 0.5f;
                   p.controls[loudnessSlot] = 0.6f; p.controls[compressionSlot] = 0.7f; p.controls[qualitySlot] = 0.75f; p.controls[lowCutStereoSlot] = 0.8f;
                   // The XML has no ceiling or truePeak, so -0.33 and 0 are the defaults. They are
                   // spelled out rather than inherited, so changing a default, and with it how
                   // older records load, fails here.
                   p.controls[loudnessReleaseSlot] = 0.9f; p.controls[ceilingSlot] = -0.33f; p.controls[truePeakSlot] = 0.0f; }) },
    ReadCase { "truePeak 0.6 is on", "<preset><data><truePeak>0.6</truePeak></data></preset>",
               with ([] (Preset& p) { p.controls[truePeakSlot] = 1.0f; }) },
    ReadCase { "truePeak 0.5 is off", "<preset><data><truePeak>0.5</truePeak></data></preset>", Preset() },
    ReadCase { "element names in another case",
               "<PRESET><NAME>Loud</NAME><Version>2</Version><PROTECTED>true</PROTECTED><DATA><LOWCUT>0.25</LOWCUT>"
               "<CeIlInG>-1.5</CeIlInG><TRUEPEAK>1</TRUEPEAK></DATA></PRESET>",
               with ([] (Preset& p) { p.name = "Loud"; p.version = "2"; p.isProtected = true;
                                      p.controls[lowCutSlot] = 0.25f; p.controls[ceilingSlot] = -1.5f; p.controls[truePeakSlot] = 1.0f; }) },
    ReadCase { "a target in range", "<preset><data><TargetLufs>-9.5</TargetLufs></data></preset>",
               with ([] (Preset& p) { p.targetLufs = -9.5f; }) },
    ReadCase { "a target louder than the program offers is none",
               "<preset><data><targetLufs>-3</targetLufs></data></preset>", Preset() },
    ReadCase { "a target that is not a number is none",
               "<preset><data><targetLufs>loud</targetLufs></data></preset>", Preset() },
    ReadCase { "a match of every band, clamped to +-12 dB and an amount of 0..1",
               matchRecord (" amount=\"2\"", 3, "-20.5"),
               with ([] (Preset& p) { PresetMatch m; m.bandDb[3] = -12.0f; m.amount = 1.0f; p.match = m; }) },
    ReadCase { "a match one band short is none",
               matchRecord (" amount=\"1\"", 3, "1", PresetMatch::numBands - 1),
               Preset() },
    ReadCase { "a match with a word among its bands is none",
               matchRecord ("", 3, "loud"), Preset() },
    ReadCase { "protected True is false", "<preset><protected>True</protected></preset>", Preset() },
    ReadCase { "protected 1 is false", "<preset><protected>1</protected></preset>", Preset() },
    ReadCase { "a value that is not a number keeps the default",
               "<preset><data><lowCut>loud</lowCut><ceiling>x</ceiling><truePeak>yes</truePeak></data></preset>", Preset() },
    ReadCase { "nan, inf and numbers with trailing words keep the defaults",
               "<preset><data><loudness>nan</loudness><ceiling>-inf</ceiling><clarity>0.5dB</clarity><truePeak>NaN</truePeak></data></preset>",
               Preset() },
    ReadCase { "leading blanks, sign and exponent; out of range is clamped",
               "<preset><data><lowGain>  +2.5e-1</lowGain><quality>\n-1E2</quality></data></preset>",
               with ([] (Preset& p) { p.controls[lowGainSlot] = 0.25f; p.controls[qualitySlot] = 0.0f; }) },
    ReadCase { "every value is clamped to its control's range",
               "<preset><data><ceiling>20</ceiling><loudness>7</loudness><lowCut>-3</lowCut></data></preset>",
               with ([] (Preset& p) { p.controls[ceilingSlot] = 0.0f; p.controls[loudnessSlot] = 1.0f; p.controls[lowCutSlot] = 0.0f; }) },
    ReadCase { "quality may go past its knob's end to 1.25 (2048 taps), no further",
               "<preset><data><quality>1.25</quality><clarity>1.25</clarity></data></preset>",
               with ([] (Preset& p) { p.controls[qualitySlot] = 1.25f; p.controls[claritySlot] = 1.0f; }) },
    ReadCase { "quality past 1.25 is clamped to 1.25",
               "<preset><data><quality>3</quality></data></preset>", with ([] (Preset& p) { p.controls[qualitySlot] = 1.25f; }) },
    ReadCase { "a ceiling below its range is clamped to -6 dB",
               "<preset><data><ceiling>-1e30</ceiling></data></preset>", with ([] (Preset& p) { p.controls[ceilingSlot] = -6.0f; }) },
    ReadCase { "a record without name, version, protected and data keeps the defaults", "<preset/>", Preset() },
    ReadCase { "a data element without numbers keeps the defaults",
               "<preset><name>N</name><data/></preset>", with ([] (Preset& p) { p.name = "N"; }) },
    ReadCase { "unknown elements and stray text are ignored",
               "<preset>junk<colour>red</colour><data>x<loudness>0.5</loudness></data></preset>",
               with ([] (Preset& p) { p.controls[loudnessSlot] = 0.5f; }) }));
