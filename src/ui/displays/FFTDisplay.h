#pragma once

#include "ui/displays/AudioGraph.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>

namespace Components::Modules
{

// The spectrum analyser: analyses the latest snapshot at most every 66 ms and draws it over the
// grid. Renders through an OpenGL context when one can be had, else through the normal renderer.
// [message thread]
class FFTDisplay : public AudioGraph,
                   private juce::Timer
{
public:
    static constexpr int timerIntervalMs = 66;
    // Timer ticks an attached context may take to come up before the analyser gives it up.
    static constexpr int openGLGraceTicks = 15;

    explicit FFTDisplay (VxComponent* ownerToReportTo = nullptr, bool tryOpenGL = true,
                         const juce::OpenGLPixelFormat& format = {});
    ~FFTDisplay() override;

    void visibilityChanged() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    // Whether the context is attached (it may still be starting).
    bool isUsingOpenGL() const { return openGLContext.isAttached(); }
    // Whether an attached context has rendered its first frame.
    bool hasOpenGLStarted() const { return contextStarted.load(); }

    // One timer tick, as the timer gives it.
    void timerCallback() override;

    juce::OpenGLContext openGLContext;

private:
    // Tells the message thread that the context came up on its render thread.
    struct StartWatcher : juce::OpenGLRenderer
    {
        explicit StartWatcher (std::atomic<bool>& flag) : started (flag) {}
        void newOpenGLContextCreated() override { started = true; }
        void renderOpenGL() override {}
        void openGLContextClosing() override { started = false; }
        std::atomic<bool>& started;
    };

    void useNormalRenderer();

    std::atomic<bool> contextStarted { false };
    StartWatcher startWatcher { contextStarted };
    int ticksWithoutContext = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTDisplay)
};

} // namespace Components::Modules
