#include "app/DefaultTypeface.h"

#include <gtest/gtest.h>

namespace
{
// The outline the default font draws for one character.
juce::String outlineOf (juce::juce_wchar c)
{
    auto typeface = juce::Font (11.0f).getTypefacePtr();
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    juce::Path path;
    if (! glyphs.isEmpty())
        typeface->getOutlineForGlyph (glyphs.getFirst(), path);
    return path.toString();
}

struct TypefaceScope
{
    ~TypefaceScope()
    {
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName ({});
        juce::Typeface::clearTypefaceCache();
    }
};
}

// Names of files and presets in any script: the default font draws each of these characters
// with a glyph of its own, not the box every font draws for what it lacks.
TEST (DefaultTypeface, DrawsCharactersBeyondLatin1)
{
    TypefaceScope restore;
    const auto chosen = DefaultTypeface::useWideCoverage();
    ASSERT_TRUE (chosen.isNotEmpty()) << "none of the wide-coverage fonts is installed (scripts/install-deps installs one)";
    EXPECT_EQ (juce::Font (11.0f).getTypefacePtr()->getName(), chosen);

    const auto missing = outlineOf (0x10fffd);   // a private-use character no font draws
    const juce::juce_wchar wanted[] = { 0x0416 /* Zhe */, 0x03a9 /* Omega */, 0x0151 /* o double acute */,
                                        0x20ac /* euro */, 0x2014 /* em dash */, 0x2026 /* ellipsis */ };
    for (auto c : wanted)
    {
        const auto outline = outlineOf (c);
        EXPECT_FALSE (outline.isEmpty()) << std::hex << (int) c;
        EXPECT_NE (outline, missing) << "U+" << std::hex << (int) c << " is drawn as the missing-glyph box";
    }
}

TEST (DefaultTypeface, TakesTheFirstInstalledFamily)
{
    TypefaceScope restore;
    EXPECT_EQ (DefaultTypeface::useWideCoverage ({ "No Such Family", "DejaVu Sans" }), "DejaVu Sans");
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font (11.0f))->getName(), "DejaVu Sans");
    EXPECT_EQ (DefaultTypeface::useWideCoverage ({ "No Such Family" }), "");
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font (11.0f))->getName(), "DejaVu Sans")
        << "without any of them the previous choice stays";
}
