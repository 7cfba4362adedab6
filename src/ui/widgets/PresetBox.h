#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The preset list. Choosing the preset already chosen is reported too (JUCE's box keeps quiet
// when the choice does not change), and a mark beside the name says that the settings no
// longer are the chosen preset's. [message thread]
class PresetBox : public juce::ComboBox
{
public:
    PresetBox();

    // The chosen item was chosen again from the list.
    std::function<void (int id)> onReselect;

    void setModified (bool modified);
    bool isModified() const noexcept { return modified; }
    // What the mark says, also as the box's tooltip.
    static constexpr const char* modifiedMark = "*";

    void showPopup() override;
    void paintOverChildren (juce::Graphics&) override;
    // The item the list shows, for tests: what a choice of id does.
    void choose (int id);

private:
    bool modified = false;
};
