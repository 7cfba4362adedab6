/*
 * Sends mouse events to a small scene with a source and a processed view and checks what
 * WaveformInteraction does to the selection, the player and the playheads. A press seeks and, in
 * process mode, also switches the player to the pressed view's buffer; with a selection showing,
 * it removes that instead. A drag stores one range, as fractions of the width, in the processor,
 * the player and both views. Playheads follow the player's position once its block counter has
 * changed, and the view that is not being played is dimmed.
 */
#include "ui/UiTestSupport.h"
#include "ui/displays/WaveformInteraction.h"

#include <gtest/gtest.h>

#include <memory>

using Components::Modules::WaveFormView;
using Components::Modules::WaveformInteraction;

namespace
{
// The two views as the main scene holds them, with the scene's mouseDown handing presses on
// a view to the interaction.
struct Scene : juce::Component
{
    Scene()
    {
        // Both buffers last ten seconds, 441000 samples at 44.1 kHz and 480000 at 48 kHz, so one
        // fraction means the same time in either, and a switch between them can be checked by
        // fraction alone.
        processor->sourceBuffer = std::make_shared<juce::AudioBuffer<float>> (2, 441000);
        processor->sourceSampleRate = 44100.0;
        processor->processedBuffer = std::make_shared<juce::AudioBuffer<float>> (2, 480000);
        processor->processedSampleRate = 48000.0;
        processor->numSamples = 441000;

        // The player gets its processor before the calls that select a source, and starts on the
        // source buffer; tests that need another state change it afterwards.
        player.processor = processor;
        player.sourceButton.setEnabled (true);
        player.processedButton.setEnabled (true);
        player.showActiveSource (&player.sourceButton);
        player.setSource (processor->sourceBuffer, 44100.0);

        sourceView.buffer = processor->sourceBuffer;
        processedView.buffer = processor->processedBuffer;
        addAndMakeVisible (sourceView);
        addAndMakeVisible (processedView);
        setSize (866, 250);
        setVisible (true);
        // The views lie one above the other with a gap of 10 pixels, both 866 wide, so the same x
        // stands for the same fraction in each.
        sourceView.setBounds (0, 0, 866, 120);
        processedView.setBounds (0, 130, 866, 120);
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (e.eventComponent == &sourceView || e.eventComponent == &processedView)
            interaction.viewPressed (e);
    }

    // A press where the pointer is: the component on top at that point receives it.
    void press (juce::Component& view, int x)
    {
        // The point is worked out in scene coordinates and then converted for whichever component
        // is on top. With a selection showing, its overlay can take the press instead of the view,
        // and the tests rely on this lookup to reach it.
        const auto point = view.getBounds().getTopLeft() + juce::Point<int> (x, 50);
        auto* target = getComponentAt (point);
        ASSERT_NE (target, nullptr);
        const auto local = target->getLocalPoint (this, point).toFloat();
        target->mouseDown (uitest::mouseAt (*target, local.x, local.y));
    }

    // Press at fromX, then drag to toX on the same view.
    void drag (WaveFormView& view, int fromX, int toX, bool withPress = true)
    {
        if (withPress)
            press (view, fromX);
        // The drag goes straight to the view with fromX as the place where the button went down.
        // Leaving out the press avoids the seek that a press causes.
        view.mouseDrag (uitest::mouseAt (view, (float) toX, 50.0f, (float) fromX, 50.0f));
    }

    // The position is counted in samples of the buffer the player holds at the moment, so the
    // fraction stays comparable across a switch. The player must hold a buffer when this is
    // called.
    double positionFraction() const { return player.playback.position.load() / player.playback.buffer->getNumSamples(); }

    std::shared_ptr<IProcessor> processor = std::make_shared<IProcessor>();
    PlayerComponent player;
    WaveFormView sourceView, processedView;
    // Declared last because it is built from the members above it; being destroyed first, it does
    // not outlive the views or the player it works with.
    WaveformInteraction interaction { sourceView, processedView, player, processor };
};
}

TEST (WaveformInteraction, DragRightToLeftSelectsTheSameAsLeftToRight)
{
    for (const bool leftToRight : { true, false })
    {
        Scene scene;
        scene.drag (scene.processedView, leftToRight ? 100 : 400, leftToRight ? 400 : 100);

        // Whichever end the drag began at, the smaller x becomes the start: 100 / 866 is about
        // 0.115 and 400 / 866 about 0.462. The processor, the player and both views have to agree
        // on the range.
        EXPECT_DOUBLE_EQ (scene.processor->getSelection().start, 100.0 / 866.0) << leftToRight;
        EXPECT_DOUBLE_EQ (scene.processor->getSelection().end, 400.0 / 866.0) << leftToRight;
        EXPECT_DOUBLE_EQ (scene.player.playback.selectionStart.load(), 100.0 / 866.0);
        EXPECT_DOUBLE_EQ (scene.player.playback.selectionEnd.load(), 400.0 / 866.0);
        for (auto* view : { &scene.sourceView, &scene.processedView })
        {
            EXPECT_TRUE (view->selection.isVisible());
            EXPECT_DOUBLE_EQ (view->selection.rangeStart, 100.0 / 866.0);
            EXPECT_DOUBLE_EQ (view->selection.rangeEnd, 400.0 / 866.0);
        }
        EXPECT_TRUE (scene.player.playback.loopSelection.load());
        EXPECT_EQ (scene.interaction.hasSelection, 1);
    }

    Scene still;
    // The press still happens here, so this also covers a plain click that delivers a drag event
    // without movement.
    still.drag (still.sourceView, 200, 200);   // no distance: no selection
    EXPECT_FALSE (still.sourceView.selection.isVisible());
    EXPECT_EQ (still.interaction.hasSelection, 0);
}

TEST (WaveformInteraction, FirstPressOnTheSelectionRemovesItTheNextSeeks)
{
    Scene scene;
    scene.drag (scene.sourceView, 100, 400);
    const double before = scene.player.playback.position.load();

    // Column 600 lies outside the selected 100 to 400, yet the press removes the selection all the
    // same. The position must stay put, or a click meant to clear the selection would also move
    // playback.
    scene.press (scene.sourceView, 600);
    EXPECT_FALSE (scene.sourceView.selection.isVisible());
    EXPECT_FALSE (scene.processedView.selection.isVisible());
    EXPECT_FALSE (scene.player.playback.loopSelection.load());
    EXPECT_EQ (scene.interaction.hasSelection, 0);
    EXPECT_EQ (scene.player.playback.position.load(), before);

    scene.press (scene.sourceView, 600);
    EXPECT_NEAR (scene.positionFraction(), 600.0 / 866.0, 1e-9);
}

// Just after a load the player holds no buffer; the first press must both pick the view's
// buffer and seek, on either view.
TEST (WaveformInteraction, FirstPressAfterALoadSeeks)
{
    for (const bool onSource : { true, false })
    {
        Scene scene;
        scene.player.showActiveSource (nullptr);
        scene.player.playback.clear();
        ASSERT_EQ (scene.player.playback.length(), 0);

        scene.press (onSource ? scene.sourceView : scene.processedView, 433);
        // Checked with an assertion because positionFraction below dereferences the buffer.
        ASSERT_NE (scene.player.playback.buffer, nullptr) << onSource;
        EXPECT_EQ (scene.player.playback.buffer, onSource ? scene.processor->sourceBuffer : scene.processor->processedBuffer);
        EXPECT_NEAR (scene.positionFraction(), 433.0 / 866.0, 1e-9) << onSource;
    }
}

TEST (WaveformInteraction, StoppedPlayheadOutsideANewSelectionJumpsToItsStartPlayingDoesNot)
{
    struct Case { int state; double startFraction; bool jumps; };
    // The selection runs from 300 / 866 to 500 / 866, about 0.346 to 0.577. The starts at 0.0 and
    // 0.9 lie on either side of it and 0.4 inside, while the last case would jump if it were not
    // playing.
    const Case cases[] = {
        { PlayerComponent::stopped, 0.0, true },
        { PlayerComponent::paused, 0.9, true },
        { PlayerComponent::stopped, 0.4, false },   // already inside
        { PlayerComponent::playing, 0.0, false },
    };
    for (const auto& c : cases)
    {
        Scene scene;
        scene.player.playback.playState = c.state;
        scene.player.playback.setPosition (c.startFraction * 441000);
        // Dragging without a press keeps the prepared position; a press at 500 would seek there
        // first and hide whether the jump took place.
        scene.drag (scene.sourceView, 500, 300, false);

        const double expected = c.jumps ? 300.0 / 866.0 : c.startFraction;
        EXPECT_NEAR (scene.positionFraction(), expected, 1e-9) << c.state << " " << c.startFraction;
        if (c.jumps)
        {
            // The playheads have to move along with the jump, without a separate call to
            // updatePlayheads.
            EXPECT_EQ (scene.sourceView.playhead.getX(), 300);
            EXPECT_EQ (scene.processedView.playhead.getX(), 300);
        }
    }
}

TEST (WaveformInteraction, PressSeeksAndSwitchesBufferInProcessModeOnly)
{
    for (const int mode : { processMode, realtimeMode })
    {
        Scene scene;
        scene.processor->mode = mode;
        scene.press (scene.processedView, 433);

        if (mode == processMode)
        {
            // In process mode the press on the processed view changes the buffer, its sample rate,
            // both buttons and the dimming together. If the rate stayed at 44100, the 48 kHz
            // buffer would play too slowly.
            EXPECT_EQ (scene.player.playback.buffer, scene.processor->processedBuffer);
            EXPECT_TRUE (scene.player.processedButton.toggled);
            EXPECT_FALSE (scene.player.sourceButton.toggled);
            EXPECT_EQ (scene.player.playback.bufferSampleRate, 48000.0);
            EXPECT_NEAR (scene.sourceView.getAlpha(), 0.5f, 0.01f);
            EXPECT_NEAR (scene.processedView.getAlpha(), 1.0f, 0.01f);
        }
        else
        {
            // In real-time mode the same press only seeks, and the source stays the one being
            // played.
            EXPECT_EQ (scene.player.playback.buffer, scene.processor->sourceBuffer);
            EXPECT_TRUE (scene.player.sourceButton.toggled);
        }
        // Half-way either way: the switch keeps the point in time.
        EXPECT_NEAR (scene.positionFraction(), 0.5, 1e-9) << mode;
        // The press raises the counter by one, even when the buffer is switched as well. That lets
        // the playheads follow a seek while nothing is playing.
        EXPECT_EQ (scene.player.playback.blockCounter.load(), 1);

        scene.press (scene.sourceView, 433);
        EXPECT_EQ (scene.player.playback.buffer, scene.processor->sourceBuffer) << mode;
    }
}

TEST (WaveformInteraction, OpeningANewFileKeepsTheSelection)
{
    Scene scene;
    scene.drag (scene.sourceView, 100, 400);

    // What the scene does when a file is opened.
    scene.player.resetForNewFile();
    // An empty buffer takes the place of the old result, and clearing the view wipes its image but
    // must leave the selection overlay showing.
    scene.processor->processedBuffer = std::make_shared<juce::AudioBuffer<float>>();
    scene.processedView.clearView();

    EXPECT_TRUE (scene.sourceView.selection.isVisible());
    EXPECT_TRUE (scene.processedView.selection.isVisible());
    EXPECT_TRUE (scene.player.playback.loopSelection.load());
    EXPECT_EQ (scene.interaction.hasSelection, 1);
}

TEST (WaveformInteraction, PlayheadsMoveOnlyAfterTheBlockCounterChanged)
{
    Scene scene;
    scene.player.playback.setPosition (0.25 * 441000);
    scene.interaction.updatePlayheads();
    EXPECT_EQ (scene.sourceView.playhead.getX(), 0);   // nothing rendered since

    scene.player.playback.blockCounter.fetch_add (1);
    scene.interaction.updatePlayheads();
    // The two-pixel playhead is placed one pixel to the left of the position: 0.25 * 866 - 1 is
    // 215.5, which is cut to 215.
    const int x = (int) (0.25 * 866 - 1);
    EXPECT_EQ (scene.sourceView.playhead.getBounds(), juce::Rectangle<int> (x, 0, 2, 120));
    EXPECT_EQ (scene.processedView.playhead.getBounds(), juce::Rectangle<int> (x, 0, 2, 120));
}

TEST (WaveformInteraction, HighlightDimsTheViewNotBeingPlayed)
{
    struct Case { int mode; bool processedEnabled, processedToggled; float source, processed; };
    // In the third case the processed button is toggled but disabled, and the source still counts
    // as the one being played, so both conditions are needed to highlight the processed view.
    const Case cases[] = {
        { processMode, true, true, 0.5f, 1.0f },
        { processMode, true, false, 1.0f, 0.5f },
        { processMode, false, true, 1.0f, 0.5f },
        { realtimeMode, true, true, 1.0f, 0.7f },   // the processed view is left alone
    };
    for (const auto& c : cases)
    {
        Scene scene;
        // 0.7 is neither of the values the highlight sets, so a view that was left alone can be
        // told from one set to 0.5 or 1.0.
        scene.sourceView.setAlpha (0.7f);
        scene.processedView.setAlpha (0.7f);
        scene.processor->mode = c.mode;
        scene.player.processedButton.setEnabled (c.processedEnabled);
        scene.player.processedButton.toggled = c.processedToggled;
        scene.interaction.updateWaveformHighlight();
        EXPECT_NEAR (scene.sourceView.getAlpha(), c.source, 0.01f);   // alpha is kept in 8 bits
        EXPECT_NEAR (scene.processedView.getAlpha(), c.processed, 0.01f);
    }
}
