/*
 * A combo box that builds its own popup, so that picking the ticked item still reaches the owner.
 * showPopup shows a copy of the root menu and hands the result to choose, which calls onReselect
 * or changes the selection. The modified flag does not follow the selection: setModified sets it,
 * and paintOverChildren draws the mark from it.
 */
#include "ui/widgets/PresetBox.h"

PresetBox::PresetBox() : juce::ComboBox ("presets") {}

void PresetBox::setModified (bool shouldBeModified)
{
    if (modified == shouldBeModified)
        return;
    modified = shouldBeModified;
    setTooltip (modified ? "The settings differ from this preset; choose it again to restore it" : juce::String());
    repaint();
}

void PresetBox::choose (int id)
{
    // Closing the menu without a choice gives 0.
    if (id == 0)
        return;
    if (id == getSelectedId())
    {
        if (onReselect)
            onReselect (id);
    }
    else
        setSelectedId (id);
}

void PresetBox::showPopup()
{
    auto menu = *getRootMenu();
    const int selected = getSelectedId();
    for (juce::PopupMenu::MenuItemIterator item (menu, true); item.next();)
        if (item.getItem().itemID != 0)
            item.getItem().isTicked = item.getItem().itemID == selected;
    if (menu.getNumItems() == 0)
        menu.addItem (1, getTextWhenNoChoicesAvailable(), false, false);

    juce::Label* text = nullptr;
    for (auto* child : getChildren())
        if (text == nullptr)
            text = dynamic_cast<juce::Label*> (child);
    if (text == nullptr)
        return;

    auto& lf = getLookAndFeel();
    menu.setLookAndFeel (&lf);
    // The menu stays open after this returns and the box may be deleted meanwhile, hence the
    // SafePointer.
    menu.showMenuAsync (lf.getOptionsForComboBoxPopupMenu (*this, *text),
                        [safeThis = juce::Component::SafePointer<PresetBox> (this)] (int result)
                        {
                            if (auto* box = safeThis.getComponent())
                            {
                                // Clears the base class's note that a popup is open; without this,
                                // the next click would not open one.
                                box->hidePopup();
                                box->choose (result);
                            }
                        });
}

// In a box 200 wide and 24 high, the mark's area runs from x = 162 to 176.
void PresetBox::paintOverChildren (juce::Graphics& g)
{
    if (! modified)
        return;
    // Left of the arrow, which the look and feel draws in the box's rightmost height.
    const auto area = getLocalBounds().withTrimmedRight (getHeight()).removeFromRight (14);
    g.setColour (findColour (juce::ComboBox::textColourId));
    g.setFont (juce::Font ((float) getHeight() * 0.7f, juce::Font::bold));
    g.drawText (modifiedMark, area, juce::Justification::centred, false);
}
