/*
 * Drives the spectrum analyser, its drawn display, the loudness meter feed and the OpenGL probe
 * with synthetic signals, and checks the numbers and pixels that come out. Samples go into a ring,
 * a snapshot is flagged through snapshotReady, and painting analyses it and clears the flag, so a
 * test that wants a second snapshot has to consume the first. The combined display passes each
 * block to the spectrum and to a loudness meter, whose readings reach the metering panel through
 * atomics. The later tests add a feeding thread to check that the guard keeps resets and rate
 * changes out of a running block.
 */
#include "engine/AllocationCounter.h"
#include "ui/UiTestSupport.h"
#include "ui/displays/OpenGLProbe.h"
#include "ui/displays/RealTimeDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>
#include <vector>

using Components::Modules::AudioGraph;
using Components::Modules::FFTDisplay;
using Components::Modules::RealTimeDisplay;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

// Feeds a stereo signal through the analyser in blocks.
void feed (AudioGraph& graph, int count, const std::function<float (int)>& left, const std::function<float (int)>& right,
           int blockSize = 512, int start = 0)
{
    // The buffers are reused for each block, and the last block may be shorter: 6000 samples in
    // blocks of 4096 go in as 4096 and then 1904. The start argument lets a second call continue
    // the signal at the right phase.
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    for (int done = 0; done < count;)
    {
        const int n = std::min (blockSize, count - done);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = left (start + done + i);
            r[(size_t) i] = right (start + done + i);
        }
        graph.pushSamples (l.data(), r.data(), n);
        done += n;
    }
}

// Pixels of the snapshot that differ from the pre-rendered grid: the spectrum's ink.
juce::Rectangle<int> spectrumInk (FFTDisplay& display, juce::Rectangle<int> area)
{
    // Taking the snapshot paints the display, which also analyses a waiting spectrum snapshot, so
    // calling this has a side effect on snapshotReady. Grid lines and labels cancel out in the
    // comparison because they are in the background image too.
    const auto shot = uitest::snapshot (display);
    juce::Rectangle<int> ink;
    bool any = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (shot.getPixelAt (x, y).getARGB() != display.background.getPixelAt (x, y).getARGB())
            {
                const juce::Rectangle<int> p (x, y, 1, 1);
                ink = any ? ink.getUnion (p) : p;
                any = true;
            }
    // Stays an empty rectangle when no pixel in the area differs, which the callers test with
    // isEmpty.
    return ink;
}

// Pumps the message loop in 10 ms slices, since timers and window events are delivered there and a
// plain sleep would hold them up. The condition is evaluated once more at the end, so one met
// during the last slice still counts.
bool runUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}
}

TEST (AudioGraph, SnapshotHoldsTheLatestSamplesInTimeOrderAtEveryBlockSize)
{
    // The sizes cover single samples, sizes that do not divide the 2048-sample window, exactly one
    // window, and a block that spans two windows at once.
    for (const int blockSize : { 1, 100, 441, 2048, 4096 })
    {
        AudioGraph graph;
        const auto ramp = [] (int k) { return 2.0f * (float) k; };   // mono = (left + right) / 2 = k
        const auto silent = [] (int) { return 0.0f; };

        feed (graph, 1, ramp, silent, blockSize);   // the first sample lands on index 0
        ASSERT_TRUE (graph.snapshotReady.load());
        graph.snapshotReady = false;   // analysed

        // Snapshots fall due at samples 0, 2048, 4096 and so on. Sample 2048 completes the window
        // 1 to 2048, so entry j holds j + 1; the one due at 4096 finds the flag still set and is
        // skipped. The integers are small enough for exact float comparison.
        feed (graph, 6000, ramp, silent, blockSize, 1);
        ASSERT_TRUE (graph.snapshotReady.load());
        for (int j = 0; j < AudioGraph::fftSize; ++j)
            ASSERT_EQ (graph.fftData[(size_t) j], (float) (j + 1)) << "block " << blockSize << " at " << j;
        // The upper half of the array has to be zero in each snapshot, whatever the block size.
        for (int j = AudioGraph::fftSize; j < 2 * AudioGraph::fftSize; ++j)
            ASSERT_EQ (graph.fftData[(size_t) j], 0.0f);

        // Snapshots coming while one waits are skipped; the next one after analysis is the
        // 2048 samples ending at the next ring half.
        graph.snapshotReady = false;
        // The feed covers samples 6001 to 9000. The next multiple of 2048 is 6144, which gives the
        // window 4097 to 6144; the one due at 8192 is skipped because the flag is set again by
        // then.
        feed (graph, 3000, ramp, silent, blockSize, 6001);
        ASSERT_TRUE (graph.snapshotReady.load());
        EXPECT_EQ (graph.fftData[0], 4097.0f);
        EXPECT_EQ (graph.fftData[2047], 6144.0f);
    }
}

TEST (FFTDisplay, LoudTonePeaksAtTheTopEdgeAtItsFrequency)
{
    // Above about 800 Hz the tilt lifts a full-scale tone to the 0 dB clamp.
    for (const double frequency : { 1000.0, 2500.0, 8000.0 })
    {
        FFTDisplay display (nullptr, false);
        display.setSize (400, 120);   // 40 dB over 120 px: 0 dB on the top row
        const double fs = display.sampleRateForAxis.load();
        const auto tone = [&] (int k) { return (float) std::sin (2.0 * pi * frequency * k / fs); };

        // The snapshot taken at sample 0 holds just that one sample of the tone and stays pending,
        // so the windows due later in this feed are skipped.
        feed (display, 4096, tone, tone);
        uitest::snapshot (display);   // analyses the first, nearly empty snapshot
        // Sample 4096, the first of this feed, completes the window 2049 to 4096, which is filled
        // with the tone from end to end. Starting at 4096 keeps the phase continuous, as a jump
        // would smear the peak.
        feed (display, 2048, tone, tone, 512, 4096);
        ASSERT_TRUE (display.snapshotReady.load());

        const auto top = spectrumInk (display, { 0, 0, 400, 1 });
        ASSERT_FALSE (top.isEmpty()) << frequency;
        EXPECT_FALSE (display.snapshotReady.load());

        // The peak is expected at the nearest whole bin, not at the exact frequency: at a rate of
        // 44100, 1000 Hz falls at 46.4 and so on bin 46. The position is then worked out with the
        // display's own axis limits.
        const double bin = std::round (frequency * AudioGraph::fftSize / fs);
        const double expectedX = 400.0 - (std::log (fs / bin * 0.5) - display.logMin) / display.logRange * 400.0;
        EXPECT_LE (top.getX() - 2, expectedX) << frequency;
        EXPECT_GE (top.getRight() + 2, expectedX) << frequency;
        // Without a limit on the width, a curve clamped along the whole top edge would also pass
        // the two position checks.
        EXPECT_LT (top.getWidth(), 40) << frequency;
    }
}

TEST (FFTDisplay, SilenceDrawsTheFloorBelowTheVisibleArea)
{
    FFTDisplay display (nullptr, false);
    display.setSize (400, 120);
    // Unlike the tone test, one feed is enough here, because a window of silence looks the same
    // however much of it has been filled.
    feed (display, 4096, [] (int) { return 0.0f; }, [] (int) { return 0.0f; });
    ASSERT_TRUE (display.snapshotReady.load());

    // Only the closing edge along the bottom may touch the last row.
    EXPECT_TRUE (spectrumInk (display, { 0, 0, 400, 119 }).isEmpty());
    EXPECT_TRUE (display.pathReady);
}

TEST (FFTDisplay, GridMarksZeroDecibelsAndOneKilohertzAndLeavesPlusLevelsOutside)
{
    FFTDisplay display (nullptr, false);
    display.setSize (400, 120);
    ASSERT_TRUE (display.backgroundReady);
    const auto& grid = display.background;

    // One-pixel lines on whole rows and columns straddle two of them at half strength.
    const auto bluish = [] (juce::Colour p) { return p.getBlue() > p.getRed() + 10; };
    // The lower bound on red keeps the dark background, which may be grey as well, from counting
    // as a line.
    const auto grey = [] (juce::Colour p) { return p.getRed() > 0x18 && p.getRed() == p.getGreen() && p.getGreen() == p.getBlue(); };
    // At this height one decibel takes 3 pixels, so 40 dB above the bottom edge is row 0. The line
    // straddles the image edge, and its lower half is what shows.
    EXPECT_TRUE (bluish (grid.getPixelAt (200, 0)));   // 0 dB at 120 - 3 * 40
    EXPECT_TRUE (grey (grid.getPixelAt (200, 120 - 3 * 4)));   // -36 dB
    // The axis runs logarithmically from 20 Hz to 20 kHz: ln 50 / ln 1000 is 0.566, which puts 1
    // kHz at column 227 of 400.
    const int x1k = juce::roundToInt (std::log (1000.0 / 20.0) / std::log (1000.0) * 400.0);
    EXPECT_TRUE (grey (grid.getPixelAt (x1k, 60)));
    EXPECT_FALSE (grey (grid.getPixelAt (x1k + 2, 60)));
    EXPECT_FALSE (uitest::inkBounds (grid, { x1k + 4, 4, 30, 12 }, grey).isEmpty());   // "1 kHz"
    // Nothing is drawn above the 0 dB line: "+12 dB" and the other plus levels lie outside.
    EXPECT_TRUE (uitest::inkBounds (grid, { 0, 0, 400, 1 }, grey).isEmpty());

    // The level labels in the left margin: "0 dB" whole under the top line, and no two labels
    // touching (the lines are 9 pixels apart at this height, less than a label).
    const auto text = [] (juce::Colour p) { return p.getRed() > 0x50 && p.getRed() == p.getGreen() && p.getGreen() == p.getBlue(); };
    // Collects the vertical extent of each label by scanning the margin row by row. The brighter
    // threshold of the text test lets label pixels through and leaves the dimmer grid lines out.
    std::vector<juce::Rectangle<int>> labels;
    for (int y = 1; y < 120; ++y)
    {
        const auto row = uitest::inkBounds (grid, { 2, y, 40, 1 }, text);
        if (row.isEmpty())
            continue;
        // getBottom is one past the last inked row, so a new label needs at least one blank row
        // before it. After ink on rows 1 to 8, ink on row 9 extends that label, while ink on row
        // 10 starts another. Labels that touch therefore merge into one rectangle that is too
        // tall, which the height check below catches.
        if (labels.empty() || y > labels.back().getBottom())
            labels.push_back (row);
        else
            labels.back() = labels.back().getUnion (row);
    }
    ASSERT_GE (labels.size(), 3u);
    EXPECT_GE (labels.front().getY(), 1) << "the top label is not cut off";
    for (const auto& label : labels)
        EXPECT_LE (label.getHeight(), FFTDisplay::levelLabelHeight) << "two labels ran into one at y " << label.getY();

    // Twice the height doubles the scale to 6 pixels per decibel, so the 0 dB line stays on the
    // top row.
    display.setSize (400, 240);   // a resize rebuilds the grid for the new height
    EXPECT_EQ (display.background.getHeight(), 240);
    EXPECT_TRUE (bluish (display.background.getPixelAt (200, 240 - 6 * 40)));
}

TEST (RealTimeDisplay, PublishesTheMeterReadingsOfBothChannels)
{
    RealTimeDisplay display (nullptr, false);
    display.setSize (800, 120);
    display.setDeviceSampleRate (48000.0);
    // A sub-block is a tenth of a second: 4800 samples at 48 kHz. Setting the rate has to reach
    // both the meter and the frequency axis of the spectrum.
    EXPECT_EQ (display.loudnessMeter.subBlockSamples, 4800);
    EXPECT_EQ (display.spectrum.sampleRateForAxis.load(), 48000.0);
    // The two halves leave a gap of 2 pixels: 399 + 2 + 399 = 800.
    EXPECT_EQ (display.spectrum.getBounds(), juce::Rectangle<int> (0, 0, 399, 120));
    EXPECT_EQ (display.metering.getBounds(), juce::Rectangle<int> (401, 0, 399, 120));

    juce::AudioBuffer<float> block (2, 480);
    int blocks = 0;
    // Four seconds make 400 blocks, enough to fill the 3-second short-term window, so the reading
    // no longer includes the silence before the start. The phase follows start + i and runs on
    // across blocks.
    for (int start = 0; start < 48000 * 4; start += 480, ++blocks)
    {
        for (int i = 0; i < 480; ++i)
        {
            const auto s = (float) std::sin (2.0 * pi * 1000.0 * (start + i) / 48000.0);
            block.setSample (0, i, s);
            block.setSample (1, i, s);
        }
        display.processAudioBlock (block.getArrayOfReadPointers(), 480);
    }

    // The message loop does not run during the feed, so the pending count still holds one update
    // for each block.
    EXPECT_EQ (display.metering.pendingUpdates.load(), blocks);
    // A full-scale 1 kHz sine in both channels reads about 0 LUFS.
    EXPECT_NEAR (display.metering.lufsValue.load(), 0.0f, 0.3f);
    EXPECT_NEAR (display.metering.rmsValue.load(), 0.0f, 0.3f);
    EXPECT_NEAR (display.metering.integratedValue.load(), 0.0f, 0.3f);
    const auto& meter = display.loudnessMeter;
    // The panel's names differ from the meter's: lufsValue carries the short-term loudness and
    // rmsValue the momentary one. Exact equality holds because the values are copied, not computed
    // again.
    EXPECT_EQ (display.metering.lufsValue.load(), meter.shortTerm);
    EXPECT_EQ (display.metering.rmsValue.load(), meter.momentary);
    EXPECT_EQ (display.metering.integratedValue.load(), meter.integrated);
    EXPECT_EQ (display.metering.rangeValue.load(), meter.getLoudnessRange());
}

TEST (RealTimeDisplay, PublishesOncePerBlockCountedInFortyFourKilohertzSamples)
{
    struct Case { double rate; int blockSize, blocks, publications; };
    // One sample at 96 kHz lasts 0.46 of a sample at 44.1 kHz and still publishes on each block.
    // At 220.5 kHz it lasts 0.2, and five of ten blocks publish; two samples per block, 0.4, bring
    // back one publication per block.
    const Case cases[] = { { 44100.0, 1, 10, 10 }, { 96000.0, 1, 10, 10 }, { 220500.0, 1, 10, 5 }, { 220500.0, 2, 10, 10 } };
    for (const auto& c : cases)
    {
        RealTimeDisplay display (nullptr, false);
        display.setDeviceSampleRate (c.rate);
        const float zeros[2] = {};
        const float* channels[2] = { zeros, zeros };
        for (int k = 0; k < c.blocks; ++k)
            display.pushBlock (channels, c.blockSize);
        EXPECT_EQ (display.metering.pendingUpdates.load(), c.publications) << c.rate << " " << c.blockSize;
    }
}

TEST (RealTimeDisplay, FeedAllocatesNothing)
{
    RealTimeDisplay display (nullptr, false);
    display.setDeviceSampleRate (48000.0);
    juce::AudioBuffer<float> block (2, 8192);
    for (int i = 0; i < block.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            block.setSample (c, i, 0.5f * (float) std::sin (2.0 * pi * 440.0 * i / 48000.0));

    // Counting starts after the display and the test block exist, so their own allocations stay
    // out of the total.
    allocationcounter::start();
    // The sizes run from less than a ring half to several of them in one call, and 7 leaves the
    // write position off any round boundary. None exceeds the 8192 samples the block holds.
    for (const int n : { 64, 480, 1024, 2048, 8192, 7 })
        for (int k = 0; k < 8; ++k)
        {
            display.pushBlock (block.getArrayOfReadPointers(), n);
            display.spectrum.snapshotReady = false;   // as if analysed: every ring half takes one
        }
    EXPECT_EQ (allocationcounter::stop(), 0);
    // Shows that the feed did real metering work: -300 is the reading of an empty meter, and the
    // roughly two seconds fed here must have moved it.
    EXPECT_GT (display.loudnessMeter.momentary, -300.0f);
}

TEST (RealTimeDisplay, ResetWhileAudioFlowsLeavesTheMeterWhole)
{
    RealTimeDisplay display (nullptr, false);
    display.setSize (800, 120);
    display.setDeviceSampleRate (44100.0);

    std::atomic<bool> stop { false };
    std::thread feeder ([&]
    {
        // 441 samples hold exactly ten periods of 1 kHz at 44.1 kHz, so repeating the block gives
        // a continuous tone.
        juce::AudioBuffer<float> block (2, 441);
        for (int i = 0; i < 441; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, 0.5f * (float) std::sin (2.0 * pi * 1000.0 * i / 44100.0));
        while (! stop)
        {
            display.pushBlock (block.getArrayOfReadPointers(), 441);
            std::this_thread::sleep_for (std::chrono::microseconds (100));   // a device paces its blocks
        }
    });

    const auto histogramTotal = [] (const std::vector<int>& h) { return std::accumulate (h.begin(), h.end(), 0); };
    for (int k = 0; k < 50; ++k)
    {
        // Each block stands for 10 ms of audio but follows the last after about 100 microseconds,
        // so the meter gets well ahead of real time and can collect gating steps between resets.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        display.metering.resetButton.click();

        // Every gating step of a loud signal enters both histograms: a reset that interleaved
        // with a block would leave the counts apart.
        UpdateGuard::Scoped guard (display.displayGuard);
        const auto& meter = display.loudnessMeter;
        ASSERT_EQ (histogramTotal (meter.integratedHistogram), meter.gateSteps) << k;
        ASSERT_EQ (histogramTotal (meter.rangeHistogram), meter.gateSteps) << k;
    }
    stop = true;
    feeder.join();

    // With the feeder joined, no block can follow this reset, so the empty values stay in place to
    // be checked.
    display.metering.resetButton.click();
    EXPECT_EQ (display.loudnessMeter.integrated, -300.0f);
    EXPECT_EQ (display.loudnessMeter.momentary, -300.0f);
    EXPECT_EQ (display.loudnessMeter.gateSteps, 0);
    EXPECT_EQ (display.metering.rmsValue.load(), -300.0f);
}

TEST (RealTimeDisplay, ResetAndRateChangeWaitForTheFeedToLeaveTheGuard)
{
    // The action runs on a second thread, and done tells from the meter's state whether it took
    // effect. Returning and taking effect are checked separately, since a call could change the
    // meter first and wait afterwards.
    struct Case { const char* name; std::function<void (RealTimeDisplay&)> action; std::function<bool (RealTimeDisplay&)> done; };
    const Case cases[] = {
        { "reset", [] (RealTimeDisplay& d) { d.childEvent (&d.metering, 911, nullptr); },
          [] (RealTimeDisplay& d) { return d.loudnessMeter.momentary == -300.0f; } },
        { "rate", [] (RealTimeDisplay& d) { d.setDeviceSampleRate (96000.0); },
          [] (RealTimeDisplay& d) { return d.loudnessMeter.subBlockSamples == 9600; } },
    };
    for (const auto& c : cases)
    {
        RealTimeDisplay display (nullptr, false);
        juce::AudioBuffer<float> block (2, 44100);
        for (int i = 0; i < block.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.5f * (float) std::sin (2.0 * pi * 1000.0 * i / 44100.0));
        // One second of sound lifts the momentary reading off -300; otherwise the reset case would
        // count as done before it began.
        display.pushBlock (block.getArrayOfReadPointers(), block.getNumSamples());
        ASSERT_GT (display.loudnessMeter.momentary, -300.0f);

        display.displayGuard.enter();   // as the feed holds it during a block
        std::atomic<bool> returned { false };
        std::thread other ([&] { c.action (display); returned = true; });
        // Gives the other thread time to reach the guard. Reading the meter is possible meanwhile
        // because this thread holds the guard.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_FALSE (returned.load()) << c.name;
        EXPECT_FALSE (c.done (display)) << c.name;
        // The guard has to be released before the join, or both threads would wait for each other.
        display.displayGuard.exit();
        other.join();
        EXPECT_TRUE (c.done (display)) << c.name;
    }
}

TEST (OpenGLProbe, AnswersFalseWithoutADisplayOrAMatchingFormat)
{
    EXPECT_FALSE (OpenGLProbe::canCreateContext (":7654", {})); // no server runs there
    OpenGLProbe::FramebufferSizes impossible;
    impossible.depth = 255;
    EXPECT_FALSE (OpenGLProbe::canCreateContext (nullptr, impossible));
    // Uses the same display as the check above, which shows that the refusal there came from the
    // 255-bit depth and not from a missing server.
    EXPECT_TRUE (OpenGLProbe::canCreateContext (nullptr, {}));   // Xvfb with Mesa
}

TEST (FFTDisplay, InAWindowRendersThroughOpenGLOrElseTheNormalRenderer)
{
    // A format no framebuffer offers stands for a machine without usable OpenGL.
    juce::OpenGLPixelFormat impossible;
    impossible.depthBufferBits = 255;

    struct Case { const char* name; juce::OpenGLPixelFormat format; bool expectOpenGL; };
    const Case cases[] = { { "default", {}, true }, { "no matching format", impossible, false } };
    for (const auto& c : cases)
    {
        FFTDisplay display (nullptr, true, c.format);
        display.setBounds (10, 10, 400, 120);
        display.addToDesktop (0);
        display.setVisible (true);
        runUntil ([&] { return display.isShowing(); }, 2000);

        // This tells which renderer was chosen. The context itself starts later, which is why
        // hasOpenGLStarted is waited for separately.
        EXPECT_EQ (display.isUsingOpenGL(), c.expectOpenGL) << c.name;
        if (c.expectOpenGL)
        {
            EXPECT_TRUE (runUntil ([&] { return display.hasOpenGLStarted(); }, 5000)) << c.name;
        }

        // The timer picks up each snapshot and the chosen renderer analyses and draws it.
        const auto tone = [] (int k) { return (float) std::sin (2.0 * pi * 1000.0 * k / 44100.0); };
        feed (display, 4096, tone, tone);
        // The first snapshot has to be consumed before more samples go in, because a window that
        // falls due while the flag is set is dropped, and the full tone window would be lost.
        EXPECT_TRUE (runUntil ([&] { return ! display.snapshotReady.load(); }, 3000)) << c.name;
        feed (display, 2048, tone, tone, 512, 4096);
        EXPECT_TRUE (runUntil ([&] { return ! display.snapshotReady.load(); }, 3000)) << c.name;
        EXPECT_TRUE (display.pathReady);
        if (! c.expectOpenGL)
        {
            EXPECT_FALSE (spectrumInk (display, { 0, 0, 400, 1 }).isEmpty()) << c.name;
        }
        display.removeFromDesktop();
    }
}
