#include "presets/XmlShapeCheck.h"

#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

namespace
{
juce::String fault (const juce::String& text)
{
    return findXmlShapeFault (text, 8);
}
}

// What this program writes, and what a careful hand may add, passes.
TEST (XmlShapeCheck, WellFormedDocumentsPass)
{
    EXPECT_EQ (fault (getFactoryPresetText()), "");
    // A value with every character the writer escapes.
    juce::XmlElement root ("xml");
    root.createNewChildElement ("presets")->setAttribute ("note", "a < b & c > \"d\" 'e'");
    EXPECT_EQ (fault (root.toString()), "") << root.toString();

    const char* texts[] = {
        "<xml/>",
        "\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- kept -->\n<xml>\n</xml>\n<!-- after -->\n",
        "<XML><Presets a = 'x' b=\"&#60;&#x3C;&amp;\">t &lt; <![CDATA[ <?not?> </a> ]]><!-- <b> --></presets></xml>",
    };
    for (auto* t : texts)
        EXPECT_EQ (fault (juce::String::fromUTF8 (t)), "") << t;
}

// Each shape on which JUCE's parser carries on after an error; the first two looped for ever
// in it (found by fuzzing).
TEST (XmlShapeCheck, BrokenShapesAreRefused)
{
    struct Case
    {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        { "<xml><p b\"c><?x?>y\"></p></xml>", "no value" },
        { "<xml><a>0</a><b>0</b<!--c><?x?>y</xml>", "unmatched tags" },
        { "<xml><p><?x?>y</p></xml>", "processing instruction" },
        { "<xml/><?x?>", "processing instruction" },
        { "<xml><pres<?x?>/></xml>", "a tag holds a '<'" },
        { "<xml a=\"<b>\"/>", "a tag holds a '<'" },
        { "<!DOCTYPE xml [<!ENTITY e \"&e;&e;\">]><xml>&e;</xml>", "document type" },
        { "<xml><!ELEMENT x></xml>", "document type" },
        { "<xml><a><b></a></b></xml>", "unmatched tags" },
        { "<xml><a></xml>", "unmatched tags" },
        { "<xml><presets><preset>", "unexpected end" },
        { "<xml><!-- open", "comment is not closed" },
        { "<!-- open", "comment is not closed" },
        { "<?xml version=\"1.0\"", "instruction is not closed" },
        { "<xml><![CDATA[ open</xml>", "CDATA section is not closed" },
        { "<xml a=\"1/>", "unexpected end" },
        { "<xml a=1/>", "not quoted" },
        { "<xml>& x</xml>", "'&'" },
        // JUCE's parser reads past the end of the text here (found by fuzzing).
        { "<xml><preset>&#x", "'&'" },
        { "<xml a=\"&#xZZ;\"/>", "'&'" },
        { "<xml></xml>trailing", "follows the root" },
        { "<xml/><xml/>", "follows the root" },
        { "text", "no root element" },
        { "", "no root element" },
        { "< xml/>", "tag name missing" },
        { "<a><a><a><a><a><a><a><a><a></a></a></a></a></a></a></a></a></a>", "nest more than 8" },
    };
    for (const auto& c : cases)
    {
        const auto why = fault (c.text);
        EXPECT_TRUE (why.contains (c.reason)) << c.text << " -> " << why;
    }
}
