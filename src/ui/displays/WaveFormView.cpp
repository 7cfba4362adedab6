/*
 * Renders the first channel of a buffer into an image, on a worker thread or directly in the
 * caller, while paint() shows whatever the image holds so far. startDrawing() ends a running
 * drawing, takes the buffer and geometry as they are now and starts the thread. Progress is
 * reported through drawingState, which pollDrawingState() reads and markShown() closes off.
 * imageLock guards the image and is released between pixel columns so that painting can get in.
 */
#include "ui/displays/WaveFormView.h"

#include <cmath>
#include <iostream>
#include <optional>

namespace Components::Modules
{

namespace
{
juce::uint8 toByte (float value)
{
    return value <= 0.0f ? 0 : (value >= 1.0f ? 255 : (juce::uint8) juce::roundToInt (value * 255.0f));
}
}

WaveFormView::WaveFormView()
{
    waveImage = juce::Image (juce::Image::RGB, 780, 100, true);
    drawReferenceLines (waveImage, centreY, amplitudeScale);

    addAndMakeVisible (playhead);
    // Added hidden; SelectionComponent::setRange() shows it.
    addChildComponent (selection);
    playhead.setBounds (0, 0, 2, 100);
    playhead.setAlpha (0.75f);
    selection.setBounds (0, 0, 780, 100);
    selection.setAlpha (0.33f);
}

WaveFormView::~WaveFormView()
{
    // The worker uses this object, and destroying a std::thread that is still joinable ends the
    // program.
    cancelDrawing();
}

void WaveFormView::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    const std::lock_guard<std::mutex> lock (imageLock);
    g.drawImageAt (waveImage, 0, 0);
}

void WaveFormView::resized()
{
    {
        const std::lock_guard<std::mutex> lock (imageLock);
        // Leaves the view without a waveform until another drawing is started. At height 100 the
        // centre is 50 and the scale 45, so full-scale samples reach rows 5 and 95.
        waveImage = juce::Image (juce::Image::RGB, juce::jmax (getWidth(), 1), juce::jmax (getHeight(), 1), true);
        centreY = getHeight() * 0.5;
        amplitudeScale = getHeight() * 0.5 * 0.9;
    }
    playhead.setBounds (0, 0, 2, getHeight());
    selection.setBounds (0, 0, getWidth(), getHeight());
    repaint();
}

WaveFormView::Geometry WaveFormView::currentGeometry() const
{
    const std::lock_guard<std::mutex> lock (imageLock);
    return { centreY, amplitudeScale, sampleRate, juce::jmax (getWidth(), 1), juce::jmax (getHeight(), 1) };
}

void WaveFormView::startDrawing()
{
    // Must come first: a joinable thread cannot be assigned over, and the old worker could still
    // change drawingState after the lines below.
    cancelDrawing();
    drawingState = idle;
    // A drawing that finishes before the next poll must still read as a change, also when the
    // previous one was polled as finished.
    lastPolledState = idle;
    // The worker's own reference keeps the samples alive if buffer is replaced meanwhile.
    std::shared_ptr<const juce::AudioBuffer<float>> source = buffer;
    const auto geometry = currentGeometry();
    drawingThread = std::thread ([this, source, geometry] { render (source, geometry); });
}

void WaveFormView::cancelDrawing()
{
    if (! drawingThread.joinable())
        return;
    // The flag stays up until the join returns; lowered earlier, the worker could miss it and draw
    // to the end.
    cancelRequested = true;
    drawingThread.join();
    cancelRequested = false;
}

void WaveFormView::drawWaveform()
{
    // Runs on the calling thread and returns when the image is complete.
    render (buffer, currentGeometry());
}

void WaveFormView::render (std::shared_ptr<const juce::AudioBuffer<float>> source, Geometry geometry)
{
    const int numSamples = source != nullptr ? source->getNumSamples() : 0;
    const float* samples = numSamples > 0 && source->getNumChannels() > 0 ? source->getReadPointer (0) : nullptr;

    // Cancelled before the start: the previous image stays untouched.
    if (cancelRequested)
    {
        drawingState = idle;
        return;
    }

    std::unique_lock<std::mutex> lock (imageLock);
    waveImage = juce::Image (juce::Image::RGB, geometry.width, geometry.height, true);

    const double spp = (double) numSamples / geometry.width;
    // Hits on the same pixel add up, so the more samples share a column, the fainter each is.
    // 7,800,000 samples over 780 pixels give 10,000 per column and an intensity of 0.12, at most
    // about 31 of 255 per hit.
    const auto intensity = (float) (1200.0 / spp);
    // The step between two samples that counts as steepest: 0.05 at 44.1 kHz.
    const auto slopeLimit = (float) (2205.0 / geometry.sampleRate);
    const float inverseLimit = 1.0f / slopeLimit;
    const float halfInverseLimit = inverseLimit * 0.5f;


    float x = 0.0f;
    int counter = 0;
    float previous = 0.0f;

    if (samples != nullptr)
    {
        drawingState = drawing;

        // One column of pixels per hold of the lock, so that painting shows the progress.
        std::optional<juce::Image::BitmapData> pixels;
        pixels.emplace (waveImage, juce::Image::BitmapData::readWrite);

        for (int i = 0; i < numSamples; ++i)
        {
            if (counter > spp)
            {
                x += 1.0f;
                counter = 0;

                // The pixel access ends before the lock does, since resized() or clearView() may
                // replace the image as soon as the lock is free. It is opened anew on the image
                // found afterwards.
                pixels.reset();
                lock.unlock();
                // Checked with the lock released; a cancelled drawing leaves its finished columns
                // in the image.
                if (cancelRequested)
                {
                    drawingState = idle;
                    return;
                }
                lock.lock();
                pixels.emplace (waveImage, juce::Image::BitmapData::readWrite);
            }
            else
            {
                counter += 1;
            }

            const float v = samples[i];
            // Positive samples go downwards: 0.5 at height 100 gives 22.5 + 50, row 72.
            const int y = (int) (float) (v * geometry.amplitudeScale + geometry.centreY);
            const int X = (int) x;
            // Checked against the image in use now, as a resize between two columns may have made
            // it smaller than the geometry.
            const bool inside = X >= 0 && X < pixels->width && y >= 0 && y < pixels->height;

            float r0 = 0.0f, g0 = 0.0f, b0 = 0.0f;
            // The cast relies on waveImage being created in the RGB format wherever it is
            // replaced.
            auto* pixel = inside ? reinterpret_cast<juce::PixelRGB*> (pixels->getPixelPointer (X, y)) : nullptr;
            if (pixel != nullptr)
            {
                r0 = pixel->getRed();
                g0 = pixel->getGreen();
                b0 = pixel->getBlue();
            }

            const float s = juce::jmin (slopeLimit, std::abs (v - previous));
            // The step sets the hue: none gives red, the limit or more gives full blue and no red.
            // With a limit of 0.05, a step of 0.01 gives 0.8 of the intensity to red and 0.2 to
            // blue.
            const float n = s * inverseLimit;
            const float greenWeight = s < slopeLimit * 0.5f ? s * halfInverseLimit : 1.0f - s * halfInverseLimit;

            if (pixel != nullptr)
                pixel->setARGB (255,
                                toByte ((1.0f - n) * intensity + r0 / 255.0f),
                                toByte (intensity * greenWeight + g0 / 255.0f),
                                toByte (n * intensity + b0 / 255.0f));

            previous = v;
        }
    }

    // Drawn last, over the waveform, and also when there are no samples. The state changes only
    // after this, so whoever sees it finished finds the lines in place.
    drawReferenceLines (waveImage, geometry.centreY, geometry.amplitudeScale);
    drawingState = finished;
}

void WaveFormView::drawReferenceLines (juce::Image& image, double centre, double scale)
{
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const int rows[] = { (int) centre, (int) (centre + scale), (int) (centre - scale) };
    for (int X = 0; X < pixels.width; ++X)
        for (const int y : rows)
        {
            if (y < 0 || y >= pixels.height)
                continue;
            const auto old = pixels.getPixelColour (X, y);
            // Two parts old colour to one part grey 150: black becomes 50 and white 220, so the
            // line shows on both.
            const auto blend = [] (juce::uint8 c) { return (juce::uint8) ((2 * c + 150) / 3); };
            pixels.setPixelColour (X, y, juce::Colour (blend (old.getRed()), blend (old.getGreen()), blend (old.getBlue()), (juce::uint8) 255));
        }
}

void WaveFormView::clearView()
{
    // A worker still running would go on drawing into the new, empty image.
    cancelDrawing();
    drawingState = idle;
    {
        const std::lock_guard<std::mutex> lock (imageLock);
        waveImage = juce::Image (juce::Image::RGB, juce::jmax (getWidth(), 1), juce::jmax (getHeight(), 1), true);
    }
    repaint();
}

bool WaveFormView::pollDrawingState()
{
    // Read once, so that the comparison and the remembered state agree even if the worker moves
    // on. A repaint is requested only while drawing; the end is reported as a change for the
    // caller to act on.
    const int state = drawingState.load();
    if (state == drawing)
        repaint();
    const bool changed = state != lastPolledState;
    lastPolledState = state;
    return changed;
}

void WaveFormView::markShown()
{
    int expected = finished;
    // Only a finished drawing becomes shown; an idle or running state is left as it is.
    drawingState.compare_exchange_strong (expected, shown);
}

juce::Image WaveFormView::getImageCopy() const
{
    const std::lock_guard<std::mutex> lock (imageLock);
    // juce::Image shares its pixels when copied, so a real copy is needed for use outside the
    // lock.
    return waveImage.createCopy();
}

void WaveFormView::mouseMove (const juce::MouseEvent& e)
{
    // Passed on unchanged: the position is still relative to this view, not to the parent.
    if (auto* parent = getParentComponent())
        parent->mouseMove (e);
}

void WaveFormView::mouseDown (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDown (e);
}

void WaveFormView::mouseDrag (const juce::MouseEvent& e)
{
    if (onDrag)
        onDrag (e);
}

} // namespace Components::Modules
