#include "ui/widgets/LoudnessMatchControl.h"

#include "engine/LoudnessMatch.h"

LoudnessMatchControl::LoudnessMatchControl()
{
    button.setText ("MATCH");
    button.normalFill = juce::Colour (0xff2a2d33);
    button.normalBorder = juce::Colour (0xff91bf16);
    button.hoverFill = juce::Colour (0xff49610a);
    button.hoverText = juce::Colour (0xffffffff);
    button.onFill = juce::Colour (0xff91bf16);
    button.onText = juce::Colour (0xffffffff);
    button.borderThickness = 1.0f;
    button.listener = this;
    button.setToggled (false);
    addAndMakeVisible (button);

    trimLabel.setFont (juce::Font (10.0f));
    trimLabel.setJustificationType (juce::Justification::centred);
    trimLabel.setMinimumHorizontalScale (0.6f);
    trimLabel.setBorderSize ({});
    trimLabel.setEditable (false, false, false);
    trimLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    addAndMakeVisible (trimLabel);
}

void LoudnessMatchControl::setMatch (LoudnessMatch* m)
{
    match = m;
    button.setToggled (match != nullptr && match->isEnabled());
}

void LoudnessMatchControl::refresh (float sourceLufs, float masterLufs)
{
    const auto text = button.toggled ? LoudnessMatch::describe (sourceLufs, masterLufs) : juce::String();
    if (trimLabel.getText() != text)
        trimLabel.setText (text, juce::dontSendNotification);
}

void LoudnessMatchControl::resized()
{
    // The switch on top, the trim in small print under it.
    auto r = getLocalBounds();
    button.setBounds (r.removeFromTop (24));
    trimLabel.setBounds (r);
}

void LoudnessMatchControl::buttonClicked (TbButton*)
{
    if (! button.isEnabled() || match == nullptr)
        return;
    button.setToggled (! button.toggled);
    match->setEnabled (button.toggled);
    if (onToggle)
        onToggle (button.toggled);
}
