#include "presets/PresetXml.h"

#include "base/Controls.h"
#include "base/ValueFormat.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

namespace
{
void appendEscaped (std::string& out, const juce::String& text)
{
    for (const char* c = text.toRawUTF8(); *c != 0; ++c)
    {
        switch (*c)
        {
            case '"':  out += "&quot;"; break;
            case '&':  out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<':  out += "&lt;"; break;
            case '>':  out += "&gt;"; break;
            default:   out += *c; break;
        }
    }
}

// %g with six significant digits; the classic locale keeps the decimal point a point whatever
// locale the program runs in.
void appendNumber (std::string& out, const char* tag, float value)
{
    std::ostringstream s;
    s.imbue (std::locale::classic());
    s << std::defaultfloat << std::setprecision (6) << static_cast<double> (value);
    out += '<';
    out += tag;
    out += '>';
    out += s.str();
    out += "</";
    out += tag;
    out += '>';
}

bool readNumber (const juce::XmlElement* data, const char* tag, double& value)
{
    if (auto* e = findChildIgnoringCase (data, tag))
    {
        // JUCE reads "nan", "inf" and words as numbers or as 0; only a plain decimal number counts.
        const auto text = e->getAllSubText().trim();
        if (! isPlainNumber (text))
            return false;
        value = text.getDoubleValue();
        return true;
    }
    return false;
}

// A hand-edited or damaged value never reaches the controls as it stands: a number is clamped
// to the range a preset may hold (a switch is on above 0.5), anything else leaves the record's default.
void readControl (const juce::XmlElement* data, const ControlSpec& spec, float& member)
{
    double value = 0.0;
    if (! readNumber (data, spec.name, value))
        return;
    if (spec.isSwitch)
        member = storedValue (spec.slot, static_cast<float> (value));
    else if (std::isfinite (value))
        member = juce::jlimit (spec.minimum, presetMaximum (spec.slot), static_cast<float> (value));
}
}

const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement* parent, juce::StringRef name)
{
    if (parent == nullptr)
        return nullptr;

    // XmlElement::getChildByName also ignores case but asserts on a mismatch in debug builds,
    // and hand-edited files may well use another case.
    for (auto* child : parent->getChildIterator())
        if (! child->isTextElement() && child->getTagName().equalsIgnoreCase (name))
            return child;

    return nullptr;
}

juce::String writePresetXml (const Preset& p)
{
    std::string out = "\n<preset><name>";
    appendEscaped (out, p.name);
    out += "</name><version>";
    // Versions are the program's own texts, but one edited by hand must not break the file.
    appendEscaped (out, p.version);
    out += "</version><protected>";
    out += p.isProtected ? "true" : "false";
    out += "</protected><data>";
    for (const auto& spec : controlSpecs())
    {
        const float value = p.controls[(size_t) spec.slot];
        if (spec.isSwitch)
            out += std::string ("<") + spec.name + ">" + (value > 0.5f ? "1" : "0") + "</" + spec.name + ">";
        else
            appendNumber (out, spec.name, value);
    }
    // Written only when set, so presets without one keep the text they always had.
    if (p.targetLufs)
        appendNumber (out, "targetLufs", *p.targetLufs);
    out += "</data>";
    // Beside the controls, not among them: a reader that knows no match passes over it.
    if (p.match)
    {
        std::ostringstream s;
        s.imbue (std::locale::classic());
        s << std::fixed << std::setprecision (3) << "<match amount=\"" << static_cast<double> (p.match->amount) << "\">";
        for (size_t k = 0; k < p.match->bandDb.size(); ++k)
            s << (k > 0 ? " " : "") << static_cast<double> (p.match->bandDb[k]);
        s << "</match>";
        out += s.str();
    }
    out += "</preset>";
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}

void readPresetXml (Preset& p, const juce::XmlElement& presetElement)
{
    if (auto* e = findChildIgnoringCase (&presetElement, "name"))
        p.name = e->getAllSubText();

    if (auto* e = findChildIgnoringCase (&presetElement, "protected"))
        p.isProtected = (e->getAllSubText() == "true");

    if (auto* e = findChildIgnoringCase (&presetElement, "version"))
        p.version = e->getAllSubText();

    const auto* data = findChildIgnoringCase (&presetElement, "data");
    for (const auto& spec : controlSpecs())
        readControl (data, spec, p.controls[(size_t) spec.slot]);

    // A target outside what the program offers (or no number at all) reads as none.
    double target = 0.0;
    if (readNumber (data, "targetLufs", target))
    {
        if (target >= -30.0 && target <= -6.0)
            p.targetLufs = static_cast<float> (target);
        else
            p.targetLufs.reset();
    }

    // A match is taken whole or not at all: every band a plain number, limited as the curve is.
    if (auto* e = findChildIgnoringCase (&presetElement, "match"))
    {
        juce::StringArray words;
        words.addTokens (e->getAllSubText(), " \t\r\n", "");
        words.removeEmptyStrings();
        const auto amount = e->getStringAttribute ("amount", "1").trim();
        PresetMatch match;
        bool whole = words.size() == PresetMatch::numBands && isPlainNumber (amount);
        for (int k = 0; whole && k < PresetMatch::numBands; ++k)
        {
            whole = isPlainNumber (words[k]);
            match.bandDb[(size_t) k] = juce::jlimit (-12.0f, 12.0f, words[k].getFloatValue());
        }
        match.amount = juce::jlimit (0.0f, 1.0f, amount.getFloatValue());
        if (whole)
            p.match = match;
        else
            p.match.reset();
    }
}
