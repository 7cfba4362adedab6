/*
 * A toggle button drives the engine's loudness match, and a label under it shows the resulting
 * trim. The button's toggled flag is the state both paths read: a click flips it and passes it on,
 * and the polled refresh uses it to decide whether there is text to show.
 */
#include "ui/widgets/LoudnessMatchControl.h"

#include "engine/LoudnessMatch.h"

LoudnessMatchControl::LoudnessMatchControl()
{
    button.setText ("MATCH");
    button.setScheme ({ juce::Colour (0xff2a2d33), juce::Colour (0xff91bf16), juce::Colour (0xff49610a),
                        juce::Colour (0xff91bf16), juce::Colour (0xffffffff), juce::Colour (0xffffffff), 1.0f });
    button.setTooltip ("Play A and B at the same loudness: the louder one is turned down by the difference");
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
    // Takes over the state the match already has, without calling onToggle; a null match shows as
    // off.
    button.setToggled (match != nullptr && match->isEnabled());
}

void LoudnessMatchControl::refresh (float sourceLufs, float masterLufs)
{
    const auto text = button.toggled ? LoudnessMatch::describe (sourceLufs, masterLufs) : juce::String();
    // Polling with unchanged text leaves the label alone.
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
    // The flag flips first, so the match and then onToggle receive the new state.
    button.setToggled (! button.toggled);
    match->setEnabled (button.toggled);
    if (onToggle)
        onToggle (button.toggled);
}
