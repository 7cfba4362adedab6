/*
 * Places a message panel and fades it out. Each public show method picks a width from the text and
 * a place for that width, then show() hands both to the panel and refills life. A 25 ms timer
 * drains life and turns it into the panel's alpha. The panel stays a visible child throughout and
 * is merely transparent between messages.
 */
#include "ui/dialogs/UserFeedbackComponent.h"

#include <cmath>

namespace
{
constexpr float fontHeight = 26.0f;
constexpr int textPadding = 8;
}

void UserFeedbackArea::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff666666));
    g.setColour (juce::Colour (0xffffffff));
    g.setFont (fontHeight);
    // A text longer than the stage is wide is narrowed to fit rather than cut short.
    g.drawFittedText (text, getLocalBounds().reduced (textPadding / 2, 0), juce::Justification::centred, 1, 0.5f);
}

UserFeedbackComponent::UserFeedbackComponent()
    : area (std::make_unique<UserFeedbackArea>())
{
    // Messages must never block the controls below them.
    setInterceptsMouseClicks (false, false);

    area->setBounds (0, 0, areaWidth, areaHeight);
    area->setAlpha (0.0f);
    addAndMakeVisible (area.get());

    startTimer (25);
}

UserFeedbackComponent::~UserFeedbackComponent()
{
    // Stopped before the members go, because timerCallback uses area.
    stopTimer();
}

juce::Rectangle<int> UserFeedbackComponent::stageArea() const
{
    return stage.isEmpty() ? getLocalBounds() : stage.getIntersection (getLocalBounds());
}

int UserFeedbackComponent::widthFor (const juce::String& text) const
{
    // A text 240 pixels wide needs 240 + 16 = 256, one of 100 pixels still gets the nominal 200.
    // On a stage narrower than areaWidth the result exceeds the stage; the placing methods cut it
    // down.
    const int needed = (int) std::ceil (juce::Font (fontHeight).getStringWidthFloat (text)) + 2 * textPadding;
    return juce::jmax (areaWidth, juce::jmin (needed, stageArea().getWidth()));
}

juce::Rectangle<int> UserFeedbackComponent::homePlace (int width) const
{
    const auto room = stageArea();
    const auto homeArea = home.isEmpty() ? room : home;
    // Cutting the size to the room first keeps the upper limit of each jlimit below from falling
    // under its lower one.
    const int w = juce::jmin (width, room.getWidth());
    const int h = juce::jmin (areaHeight, room.getHeight());
    const int x = juce::jlimit (room.getX(), room.getRight() - w, homeArea.getCentreX() - w / 2);
    const int y = juce::jlimit (room.getY(), room.getBottom() - h, homeArea.getY() + homeMargin);
    return { x, y, w, h };
}

juce::Rectangle<int> UserFeedbackComponent::placeNear (juce::Rectangle<int> anchor, int width) const
{
    const auto room = stageArea();
    const int w = juce::jmin (width, room.getWidth());
    const int h = juce::jmin (areaHeight, room.getHeight());
    const auto alongX = [&] { return juce::jlimit (room.getX(), room.getRight() - w, anchor.getCentreX() - w / 2); };
    const auto alongY = [&] { return juce::jlimit (room.getY(), room.getBottom() - h, anchor.getCentreY() - h / 2); };

    // The order is the preference. With an anchor at y 100, gap 4 and height 50, the place above
    // starts at 46; a stage that begins at y 60 rejects it, and the place to the right is tried
    // next.
    const juce::Rectangle<int> candidates[] = {
        { alongX(), anchor.getY() - gap - h, w, h },     // above
        { anchor.getRight() + gap, alongY(), w, h },     // right
        { anchor.getX() - gap - w, alongY(), w, h },     // left
        { alongX(), anchor.getBottom() + gap, w, h },    // below
    };
    for (const auto& place : candidates)
        if (room.contains (place) && ! place.intersects (anchor))
            return place;
    return homePlace (width);
}

void UserFeedbackComponent::show (juce::String text, juce::Rectangle<int> place)
{
    area->text = std::move (text);
    area->setBounds (place);
    // Only life is set here; the alpha follows at the next tick.
    life = holdValue;
    area->repaint();
}

void UserFeedbackComponent::showMessage (juce::String text)
{
    // Worked out in its own statement because the text is moved from below; inside one call the
    // order of the two arguments would be unspecified.
    const auto place = homePlace (widthFor (text));
    show (std::move (text), place);
}

void UserFeedbackComponent::showMessageNear (juce::String text, juce::Rectangle<int> anchor)
{
    const auto place = placeNear (anchor, widthFor (text));
    show (std::move (text), place);
}

void UserFeedbackComponent::showMessageAbout (juce::String text, const juce::Component& about)
{
    showMessageNear (std::move (text), getLocalArea (&about, about.getLocalBounds()));
}

void UserFeedbackComponent::timerCallback()
{
    // From 2.5 in steps of 0.05, about 30 ticks pass before life drops below 1 and the fade
    // begins, then about 20 more until it is gone.
    life = juce::jmax (0.0, life - fadeStep);
    const float alpha = (float) juce::jmin (life, 1.0);
    if (area->getAlpha() != alpha)
        area->setAlpha (alpha);
}
