#include "ui/widgets/WideLookAndFeel.h"

#include <gtest/gtest.h>

TEST (WideLookAndFeel, DrawsCjkTextInTheFallbackFamilyOnly)
{
    struct Case
    {
        const char* utf8;
        bool fallback;
    };
    const Case cases[] = {
        { "Mastering Quick Win", false },
        { "\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f \xe2\x82\xac", false },  // Cyrillic and the euro: the default font has them
        { "\xe6\xad\x8c.wav", true },                                         // a Chinese ideograph
        { "\xe3\x81\x8b\xe3\x81\xaa", true },                                 // hiragana
        { "\xed\x95\x9c\xea\xb5\xad", true },                                 // hangul
        { "Mix \xef\xbc\x88\xe7\xac\xac\xe4\xba\x8c\xef\xbc\x89", true },     // fullwidth brackets around ideographs
    };
    WideLookAndFeel lookAndFeel;
    lookAndFeel.fallbackFamily = "Some CJK Family";
    const juce::Font plain (14.0f);
    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.utf8);
        SCOPED_TRACE (c.utf8);
        EXPECT_EQ (WideLookAndFeel::needsFallback (text), c.fallback);
        const auto font = lookAndFeel.fontFor (text, plain);
        EXPECT_EQ (font.getTypefaceName(), c.fallback ? "Some CJK Family" : plain.getTypefaceName());
        EXPECT_EQ (font.getHeight(), plain.getHeight());
    }

    // The preset list's items: each menu item asks for its font while it is drawn.
    juce::Label label ({}, juce::String::fromUTF8 ("\xe6\xad\x8c"));
    EXPECT_EQ (lookAndFeel.getLabelFont (label).getTypefaceName(), "Some CJK Family");
    juce::ComboBox box;
    box.addItem (juce::String::fromUTF8 ("\xe6\xad\x8c"), 1);
    box.setSelectedId (1, juce::dontSendNotification);
    EXPECT_EQ (lookAndFeel.getComboBoxFont (box).getTypefaceName(), "Some CJK Family");
    EXPECT_EQ (lookAndFeel.getPopupMenuFont().getTypefaceName(), juce::LookAndFeel_V4().getPopupMenuFont().getTypefaceName())
        << "outside an item's drawing";

    // Without a fallback installed nothing changes.
    lookAndFeel.fallbackFamily.clear();
    EXPECT_EQ (lookAndFeel.fontFor (juce::String::fromUTF8 ("\xe6\xad\x8c"), plain).getTypefaceName(), plain.getTypefaceName());
}
