/*
 * Moves texts with CJK characters to the fallback family and leaves other texts in the font they
 * had. needsFallback classifies a text, and fontFor applies the answer for labels, combo boxes,
 * menu items and file rows; editors are switched while their background is painted. A font in the
 * fallback family then reaches getTypefaceForFont, which answers with a MixedTypeface. While
 * fallbackFamily is empty, the base class's results pass through unchanged.
 */
#include "ui/widgets/WideLookAndFeel.h"

namespace
{
// Glyphs taken one by one, as they are first drawn, from one of two typefaces.
class MixedTypeface : public juce::CustomTypeface
{
public:
    MixedTypeface (const juce::Font& font, juce::Typeface::Ptr mainFace, juce::Typeface::Ptr wideFace)
        : main (std::move (mainFace)), wide (std::move (wideFace))
    {
        // Reads main because mainFace has already been moved from. The ascent is the main face's,
        // so lines keep the default family's vertical metrics.
        setCharacteristics (font.getTypefaceName(), font.getTypefaceStyle(), main->getAscent(), L' ');
    }

    // CustomTypeface calls this for a character it holds no glyph for; addGlyph stores the result,
    // so later uses of the character do not come back here.
    bool loadGlyphIfPossible (juce::juce_wchar c) override
    {
        const auto text = juce::String::charToString (c);
        auto& from = WideLookAndFeel::needsFallback (text) ? *wide : *main;
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        from.getGlyphPositions (text, glyphs, offsets);
        // One character gives a start and an end position, so offsets[1] serves as its advance
        // width; without both there is no glyph to add.
        if (glyphs.isEmpty() || offsets.size() < 2)
            return false;
        juce::Path outline;
        from.getOutlineForGlyph (glyphs.getFirst(), outline);
        addGlyph (c, outline, offsets[1]);
        return true;
    }

private:
    juce::Typeface::Ptr main, wide;
};
} // namespace

juce::String WideLookAndFeel::findFallbackFamily (const juce::StringArray& preferred)
{
    // The order of preferred decides, not the order of the installed list: with only its second
    // and fourth names installed, the second is returned.
    const auto installed = juce::Font::findAllTypefaceNames();
    for (const auto& name : preferred)
        if (installed.contains (name))
            return name;
    return {};
}

bool WideLookAndFeel::needsFallback (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        // Whole code points are compared, so an ideograph above 0xffff is one value and not two
        // surrogates. In "a" followed by U+6B4C, 0x61 lies outside both ranges and 0x6b4c inside
        // the first, which ends the scan with true.
        const auto c = p.getAndAdvance();
        // CJK radicals to the halfwidth forms (kana, hangul, ideographs, their punctuation),
        // and the supplementary ideographs.
        if ((c >= 0x2e80 && c <= 0xffef) || (c >= 0x20000 && c <= 0x3ffff))
            return true;
    }
    return false;
}

juce::Font WideLookAndFeel::fontFor (const juce::String& text, juce::Font font) const
{
    // font is the caller's copy, and only its family changes; height and style stay.
    if (fallbackFamily.isNotEmpty() && needsFallback (text))
        font.setTypefaceName (fallbackFamily);
    return font;
}

juce::Typeface::Ptr WideLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (fallbackFamily.isEmpty() || font.getTypefaceName() != fallbackFamily)
        return LookAndFeel_V4::getTypefaceForFont (font);
    auto mainFont = font;
    mainFont.setTypefaceName (juce::Font::getDefaultSansSerifFontName());
    // The main face comes from the base class, which honours a default sans-serif set on this
    // look-and-feel, and the wide one straight from the system. Neither call goes through this
    // override again, so building the mix cannot recurse.
    return new MixedTypeface (font, LookAndFeel_V4::getTypefaceForFont (mainFont), juce::Typeface::createSystemTypefaceFor (font));
}

juce::Font WideLookAndFeel::getLabelFont (juce::Label& label)
{
    return fontFor (label.getText(), LookAndFeel_V4::getLabelFont (label));
}

juce::Font WideLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return fontFor (box.getText(), LookAndFeel_V4::getComboBoxFont (box));
}

void WideLookAndFeel::fitEditorFont (juce::TextEditor& editor) const
{
    if (fallbackFamily.isEmpty())
        return;
    const bool needed = needsFallback (editor.getText());
    auto font = editor.getFont();
    // An editor in a family of its own keeps it while its text needs no fallback.
    const bool inFallback = font.getTypefaceName() == fallbackFamily;
    // This runs on every background paint, and applying a font repaints the editor. Without the
    // early return for a font that already fits, each paint would ask for the next one.
    if (needed == inFallback)
        return;
    font.setTypefaceName (needed ? fallbackFamily : juce::Font::getDefaultSansSerifFontName());
    editor.applyFontToAllText (font);
}

void WideLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    fitEditorFont (editor);
    LookAndFeel_V4::fillTextEditorBackground (g, width, height, editor);
}

juce::Font WideLookAndFeel::getPopupMenuFont()
{
    return fontFor (itemText, LookAndFeel_V4::getPopupMenuFont());
}

void WideLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                         bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                         const juce::String& text, const juce::String& shortcutKeyText,
                                         const juce::Drawable* icon, const juce::Colour* textColour)
{
    itemText = text;
    LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                       shortcutKeyText, icon, textColour);
    // Left in place, the last item's text would also decide the font when getPopupMenuFont is
    // called outside the drawing of an item, such as for measuring.
    itemText.clear();
}

void WideLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File& file,
                                          const juce::String& filename, juce::Image* icon,
                                          const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                                          bool isDirectory, bool isItemSelected, int itemIndex,
                                          juce::DirectoryContentsDisplayComponent& list)
{
    if (fallbackFamily.isEmpty() || ! needsFallback (filename))
    {
        LookAndFeel_V4::drawFileBrowserRow (g, width, height, file, filename, icon, fileSizeDescription,
                                            fileTimeDescription, isDirectory, isItemSelected, itemIndex, list);
        return;
    }
    // The row as JUCE draws it without its name, then the name where JUCE puts it.
    LookAndFeel_V4::drawFileBrowserRow (g, width, height, file, {}, icon, fileSizeDescription, fileTimeDescription,
                                        isDirectory, isItemSelected, itemIndex, list);
    const int x = 32;
    // In rows wider than 450 pixels JUCE puts a file's size and date from 70 % of the width on. At
    // 600 the name of a file must end at 420, while a folder's may run to 600.
    const int right = width > 450 && ! isDirectory ? juce::roundToInt ((float) width * 0.7f) : width;
    auto* component = dynamic_cast<juce::Component*> (&list);
    const auto colourId = isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                         : juce::DirectoryContentsDisplayComponent::textColourId;
    // The list interface is not itself a Component, hence the cast: asking the component first
    // lets colours set on that list win over the look-and-feel's.
    g.setColour (component != nullptr ? component->findColour (colourId) : findColour (colourId));
    g.setFont (fontFor (filename, juce::Font ((float) height * 0.7f)));
    g.drawFittedText (filename, x, 0, right - x, height, juce::Justification::centredLeft, 1);
}
