#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE draws each text with one typeface and no fallback, so Chinese, Japanese or Korean in a
// preset or file name is a row of boxes in the default typeface. This look-and-feel draws such
// texts in a family that has those glyphs: in labels, boxes, menus (the preset list), text
// editors (the file chooser's file name and path, the tags, the preset name) and the rows of
// JUCE's file chooser. [message thread]
class WideLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The first installed of the preferred families; empty when none is (nothing changes then).
    static juce::String findFallbackFamily (const juce::StringArray& preferred = { "Noto Sans CJK SC", "Noto Sans CJK JP",
                                                                                   "WenQuanYi Zen Hei", "WenQuanYi Micro Hei",
                                                                                   "Droid Sans Fallback" });
    // Whether text holds characters of the scripts the default typefaces lack.
    static bool needsFallback (const juce::String& text);

    // font, in the fallback family when text needs it.
    juce::Font fontFor (const juce::String& text, juce::Font font) const;

    juce::String fallbackFamily = findFallbackFamily();

    // The fallback family as it draws here: its own glyphs for CJK characters, the default
    // family's for every other character (a CJK family may lack Latin letters, and a name like
    // "<ideograph>.wav" mixes both). JUCE asks the default look-and-feel for every typeface.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    juce::Font getLabelFont (juce::Label&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;
    // Every editor paints its background first: its text takes the fallback family there when
    // it needs it (typed, or set without a notice as the file chooser sets a clicked file's
    // name), and goes back to the default family when it no longer does.
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void fitEditorFont (juce::TextEditor&) const;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File& file, const juce::String& filename,
                             juce::Image* icon, const juce::String& fileSizeDescription,
                             const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                             int itemIndex, juce::DirectoryContentsDisplayComponent&) override;

private:
    // The text of the menu item being drawn: the base class asks for the font without it.
    juce::String itemText;
};
