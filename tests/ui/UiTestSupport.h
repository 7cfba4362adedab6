#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Headless helpers for widget tests: synthesized mouse events and pixel reads from snapshots.
namespace uitest
{

// A mouse event on c at (x, y) whose press happened at (downX, downY).
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y, float downX, float downY,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, { downX, downY }, now, 1, false);
}

inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    return mouseAt (c, x, y, x, y);
}

inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

inline juce::uint32 argb (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

// Channel-wise comparison that allows for the rounding of translucent pixels.
inline bool closeTo (juce::Colour c, juce::uint32 expected, int tolerance = 2)
{
    const juce::Colour e (expected);
    return std::abs (c.getAlpha() - e.getAlpha()) <= tolerance && std::abs (c.getRed() - e.getRed()) <= tolerance
        && std::abs (c.getGreen() - e.getGreen()) <= tolerance && std::abs (c.getBlue() - e.getBlue()) <= tolerance;
}

// Bounding box of the pixels inside area for which isInk holds; empty when none does.
inline juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area,
                                       const std::function<bool (juce::Colour)>& isInk)
{
    int left = area.getRight(), right = area.getX() - 1, top = area.getBottom(), bottom = area.getY() - 1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isInk (image.getPixelAt (x, y)))
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
    if (right < left)
        return {};
    return { left, top, right - left + 1, bottom - top + 1 };
}

// Runs the message loop for ms milliseconds.
inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Runs the message loop until done() holds or the time is up; returns done().
template <typename Condition>
bool pumpUntil (Condition done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        pump (10);
    return done();
}

// The message box currently shown, if any.
inline juce::AlertWindow* topAlert()
{
    auto* modals = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modals->getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modals->getModalComponent (i)))
            return alert;
    return nullptr;
}

} // namespace uitest
