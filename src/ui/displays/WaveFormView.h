#pragma once

#include "ui/displays/PlayheadComponent.h"
#include "ui/displays/SelectionComponent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Components::Modules
{

// A waveform strip: renders its whole buffer once, on a drawing thread of its own, into an
// image as a colour-coded density plot (slow content red, fast content blue, green between,
// dense regions towards white), and afterwards only blits that image.
class WaveFormView : public juce::Component
{
public:
    enum DrawingState
    {
        idle = 0,
        drawing = 2,
        shown = 3,
        finished = 4
    };

    WaveFormView();
    // Stops a running drawing first.
    ~WaveFormView() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // [message thread] Draws `buffer` on the view's drawing thread. A drawing still running on
    // this view is cancelled and joined first.
    void startDrawing();
    // [message thread] Cancels a running drawing and waits for its thread; the view is idle then.
    void cancelDrawing();
    // Body of a drawing: renders a shared copy of `buffer` into a new image. Runs on the
    // calling thread (the drawing thread, or a caller that wants the image at once).
    void drawWaveform();

    // [message thread] Idle, with a cleared image. A running drawing is cancelled.
    void clearView();
    // [message thread] Repaints while drawing; whether the state changed since the last poll.
    bool pollDrawingState();
    // [message thread] The scene has shown a finished drawing.
    void markShown();

    // [message thread] A copy of the current image, taken under the image lock.
    juce::Image getImageCopy() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    juce::Colour backgroundColour { 0xff000000 };
    double centreY = 50.0;
    double amplitudeScale = 45.0;
    double sampleRate = 44100.0;
    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    PlayheadComponent playhead;
    SelectionComponent selection;
    std::atomic<int> drawingState { idle };
    int lastPolledState = idle;
    // Set by the scene: its handler of drags across this view.
    std::function<void (const juce::MouseEvent&)> onDrag;

private:
    struct Geometry
    {
        double centreY, amplitudeScale, sampleRate;
        int width, height;
    };

    Geometry currentGeometry() const;
    void render (std::shared_ptr<const juce::AudioBuffer<float>> source, Geometry geometry);
    // Blends a grey of 150 at one third over the zero line and the two full-scale lines.
    static void drawReferenceLines (juce::Image& image, double centre, double scale);

    // Guards waveImage (object and pixels) and the geometry the drawing reads.
    mutable std::mutex imageLock;
    juce::Image waveImage;
    std::thread drawingThread;
    std::atomic<bool> cancelRequested { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveFormView)
};

} // namespace Components::Modules
