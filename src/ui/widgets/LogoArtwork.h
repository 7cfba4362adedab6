#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The product logo as SVG text (400 x 400): the ring with the cube, and the cube alone.
extern const char* const logoSvg;
extern const char* const cubeSvg;

enum LogoKind
{
    logoWithRing = 2,
    logoCubeOnly = 3
};

// Parses the logo of the given kind; null for any other kind.
std::unique_ptr<juce::Drawable> createLogoDrawable (int kind);
