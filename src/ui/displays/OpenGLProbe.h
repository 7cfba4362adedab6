#pragma once

// Whether an OpenGL context with the given framebuffer sizes can be created on an X display
// (null: the default display). JUCE's Linux context does not survive a display without a
// matching configuration, so the analyser asks first. [message thread]
namespace OpenGLProbe
{

struct FramebufferSizes
{
    int red = 8, green = 8, blue = 8, alpha = 8, depth = 16, stencil = 0;
};

bool canCreateContext (const char* displayName, const FramebufferSizes& sizes);

} // namespace OpenGLProbe
