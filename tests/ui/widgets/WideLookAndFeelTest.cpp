#include "ui/UiTestSupport.h"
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

namespace
{
// A text drawn white on black in a font.
juce::Image drawn (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::RGB, 96, 48, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setFont (font.withHeight (32.0f));
    g.drawText (text, image.getBounds(), juce::Justification::centred, false);
    return image;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Equal images for two different ideographs mean the font has neither and draws its
// missing-glyph box for both.
bool drawsTheSame (const juce::Font& font, const juce::String& a, const juce::String& b)
{
    return sameImage (drawn (font, a), drawn (font, b));
}

template <typename Child>
Child* findChild (juce::Component& parent)
{
    for (auto* c : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Child*> (c))
            return found;
        if (auto* deeper = findChild<Child> (*c))
            return deeper;
    }
    return nullptr;
}
} // namespace

// JUCE's own file dialog with a Chinese folder and file name: the file-name field and the path
// box draw them in a family that has the glyphs, also for a name set without a notice (as a
// click on a file sets it), and the field returns to the default family for a Latin name.
TEST (WideLookAndFeel, FileDialogNameAndPathDrawCjkWithItsGlyphs)
{
    const auto song = juce::String::fromUTF8 ("\xe6\xad\x8c"), tune = juce::String::fromUTF8 ("\xe6\x9b\xb2");
    const juce::Font plain (14.0f);
    ASSERT_TRUE (drawsTheSame (plain, song, tune)) << "the check tells a missing glyph: the default font lacks both";

    WideLookAndFeel lookAndFeel;
    ASSERT_TRUE (lookAndFeel.fallbackFamily.isNotEmpty()) << "no CJK family installed (scripts/install-deps installs one)";

    const auto folder = juce::File::createTempFile ("cjk").getSiblingFile (juce::String ("tamberlo-") + song + tune);
    ASSERT_TRUE (folder.createDirectory());
    folder.getChildFile (tune + ".wav").create();
    {
        juce::FileBrowserComponent browser (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                            folder.getChildFile (song + ".wav"), nullptr, nullptr);
        browser.setLookAndFeel (&lookAndFeel);
        browser.setSize (600, 400);
        auto* name = findChild<juce::TextEditor> (browser);
        auto* path = findChild<juce::ComboBox> (browser);
        ASSERT_NE (name, nullptr);
        ASSERT_NE (path, nullptr);
        auto* pathLabel = findChild<juce::Label> (*path);
        ASSERT_NE (pathLabel, nullptr);

        const auto paint = [&browser] { uitest::snapshot (browser); };
        paint();
        EXPECT_EQ (name->getText(), song + ".wav");
        EXPECT_EQ (name->getFont().getTypefaceName(), lookAndFeel.fallbackFamily);
        EXPECT_FALSE (drawsTheSame (name->getFont(), song, tune)) << "the file name's font has the glyphs";
        EXPECT_TRUE (path->getText().contains (song + tune));
        const auto pathFont = lookAndFeel.getLabelFont (*pathLabel);
        EXPECT_EQ (pathFont.getTypefaceName(), lookAndFeel.fallbackFamily);
        EXPECT_FALSE (drawsTheSame (pathFont, song, tune)) << "the path's font has the glyphs";

        struct Step { juce::String text; bool fallback; };
        const Step steps[] = { { "song.wav", false }, { tune + ".wav", true }, { "mix.wav", false } };
        for (const auto& step : steps)
        {
            name->setText (step.text, false);
            paint();
            EXPECT_EQ (name->getFont().getTypefaceName() == lookAndFeel.fallbackFamily, step.fallback) << step.text;
        }
        browser.setLookAndFeel (nullptr);
    }
    folder.deleteRecursively();
}

// A CJK family may lack Latin letters (Droid Sans Fallback does): the fallback family as the
// look-and-feel hands it out draws ideographs from that family and every other character from
// the default one, so "<ideograph>.wav" is readable whole.
TEST (WideLookAndFeel, TheFallbackFamilyDrawsOtherCharactersInTheDefaultFamily)
{
    WideLookAndFeel lookAndFeel;
    ASSERT_TRUE (lookAndFeel.fallbackFamily.isNotEmpty()) << "no CJK family installed (scripts/install-deps installs one)";
    const juce::Font mixed (lookAndFeel.getTypefaceForFont (juce::Font (lookAndFeel.fallbackFamily, 14.0f, juce::Font::plain)));
    const juce::Font plain (14.0f);
    const auto song = juce::String::fromUTF8 ("\xe6\xad\x8c"), tune = juce::String::fromUTF8 ("\xe6\x9b\xb2");

    EXPECT_FALSE (drawsTheSame (mixed, song, tune)) << "ideographs from the fallback family";
    EXPECT_TRUE (sameImage (drawn (mixed, ".wav"), drawn (plain, ".wav"))) << "Latin from the default family";
    EXPECT_FALSE (sameImage (drawn (mixed, song + ".wav"), drawn (mixed, tune + ".wav")));
    // Other families are the base look-and-feel's.
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (plain)->getName(), juce::LookAndFeel_V4().getTypefaceForFont (plain)->getName());
}
