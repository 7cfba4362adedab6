/*
 * Shows the live spectrum over its grid. While the component is visible, a timer looks for a
 * pending snapshot and asks for a repaint; paint then analyses the snapshot, which clears the flag
 * and lets the audio thread take another. The same timer watches an attached OpenGL context and
 * gives it up if it does not start in time.
 */
#include "ui/displays/FFTDisplay.h"

#include "ui/displays/OpenGLProbe.h"

namespace Components::Modules
{

FFTDisplay::FFTDisplay (VxComponent* ownerToReportTo, bool tryOpenGL, const juce::OpenGLPixelFormat& format)
    : AudioGraph (ownerToReportTo)
{
    // Holds because paint fills the whole area with black first.
    setOpaque (true);

    OpenGLProbe::FramebufferSizes sizes;
    sizes.red = format.redBits;
    sizes.green = format.greenBits;
    sizes.blue = format.blueBits;
    sizes.alpha = format.alphaBits;
    sizes.depth = format.depthBufferBits;
    sizes.stencil = format.stencilBufferBits;

    if (tryOpenGL && OpenGLProbe::canCreateContext (nullptr, sizes))
    {
        // JUCE expects the pixel format and the renderer to be set before the context is attached.
        openGLContext.setPixelFormat (format);
        openGLContext.setRenderer (&startWatcher);
        openGLContext.attachTo (*this);
    }
}

FFTDisplay::~FFTDisplay()
{
    stopTimer();
    // Detached here, while startWatcher and contextStarted still exist, since closing the context
    // calls back into them.
    openGLContext.detach();
}

void FFTDisplay::visibilityChanged()
{
    dirty.exchange (1);
    if (isVisible())
        startTimer (timerIntervalMs);
    else
        stopTimer();
}

void FFTDisplay::resized()
{
    dirty.exchange (1);
    buildBackground();
}

void FFTDisplay::timerCallback()
{
    // A context that is attached but never comes up would leave the analyser blank.
    if (openGLContext.isAttached() && ! contextStarted.load())
    {
        if (ticksWithoutContext == 0)
            openGLContext.triggerRepaint();
        // The 16th tick in a row without a start is the first above the limit of 15, a little over
        // a second at 66 ms.
        if (++ticksWithoutContext > openGLGraceTicks)
            useNormalRenderer();
    }
    else
    {
        ticksWithoutContext = 0;
    }

    if (snapshotReady.load())
    {
        dirty.exchange (1);
        repaint();
    }
}

void FFTDisplay::useNormalRenderer()
{
    // The renderer may only be changed once the context is detached. From then on the timer takes
    // its other branch and resets the count.
    openGLContext.detach();
    openGLContext.setRenderer (nullptr);
    dirty.exchange (1);
    repaint();
}

void FFTDisplay::paint (juce::Graphics& g)
{
    // Without a new snapshot the last spectrum is drawn again: an expose of the normal
    // renderer must not leave the area blank.
    dirty.exchange (0);

    g.fillAll (juce::Colours::black);
    if (backgroundReady)
        g.drawImageAt (background, 0, 0);

    computeSpectrum ((float) getWidth(), (float) getHeight());

    if (pathReady)
    {
        g.setColour (juce::Colour (0x32ffffff));
        g.fillPath (spectrumPath);
        g.setColour (juce::Colour (0x64ffffff));
        g.strokePath (spectrumPath, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

} // namespace Components::Modules
