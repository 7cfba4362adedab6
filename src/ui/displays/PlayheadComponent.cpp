/*
 * Paints one flat colour over its bounds and lets clicks through to what lies beneath.
 */
#include "ui/displays/PlayheadComponent.h"

namespace Components::Modules
{

PlayheadComponent::PlayheadComponent()
{
    setInterceptsMouseClicks (false, false);
}

void PlayheadComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff88ff88));
}

} // namespace Components::Modules
