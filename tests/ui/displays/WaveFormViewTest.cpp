/*
 * Draws synthetic buffers with WaveFormView and checks the pixels, the drawing states and the
 * handling of the drawing thread. Tests of the image draw synchronously through drawNow and read a
 * copy of the image. Tests of the states use startDrawing, which works on a thread of its own, and
 * follow drawingState from idle through drawing and finished to shown. pollDrawingState reports
 * each change to the caller once, while cancelDrawing and the destructor have to stop a running
 * thread before anything it uses goes away.
 */
#include "ui/displays/WaveFormView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

using Components::Modules::WaveFormView;

namespace
{
using BufferPtr = std::shared_ptr<juce::AudioBuffer<float>>;

// Only channel 0 carries the signal. With channel 1 silent, a view that averaged the two would
// draw 0.5 at the height of 0.25, so the tests that look at a certain row would notice.
BufferPtr makeBuffer (int length, const std::function<float (int)>& sample)
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, length);
    for (int i = 0; i < length; ++i)
    {
        buffer->setSample (0, i, sample (i));
        buffer->setSample (1, i, 0.0f);
    }
    return buffer;
}

// Near-Gaussian noise (sum of four uniforms) of a fixed seed: dense in the middle rows,
// sparse towards full scale, so its outer pixels stay below saturation.
BufferPtr makeNoise (int length, float scale)
{
    // The fixed seed gives the same samples, and so the same image, on each run. Four uniforms add
    // up to at most 4 in size, so a scale of 0.25 keeps the noise within full scale.
    juce::Random random (1234);
    return makeBuffer (length, [&] (int)
    {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k)
            sum += random.nextFloat() * 2.0f - 1.0f;
        return scale * sum;
    });
}

// Colour totals over the counted pixels. Comparing sums rather than single pixels evens out the
// noise, and blueLargest counts the pixels in which blue exceeds red and is at least equal to
// green.
struct ChannelSums
{
    double red = 0, green = 0, blue = 0;
    int pixels = 0;
    int blueLargest = 0;
};

// Sums over the lit pixels away from the reference-line rows; optionally only those below
// saturation in every channel.
ChannelSums sumLit (const juce::Image& image, const WaveFormView& view, bool unsaturatedOnly)
{
    // The reference lines are blended over the waveform and would add grey to the sums. For a
    // height of 100 they lie on rows 50, 95 and 5.
    const int lines[] = { (int) view.centreY, (int) (view.centreY + view.amplitudeScale), (int) (view.centreY - view.amplitudeScale) };
    ChannelSums sums;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        if (std::find (std::begin (lines), std::end (lines), y) != std::end (lines))
            continue;
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if ((p.getRed() | p.getGreen() | p.getBlue()) == 0)
                continue;
            // A channel clipped at 255 no longer shows its true share, so a ratio such as green to
            // blue makes sense only where nothing is clipped.
            if (unsaturatedOnly && (p.getRed() == 255 || p.getGreen() == 255 || p.getBlue() == 255))
                continue;
            sums.red += p.getRed();
            sums.green += p.getGreen();
            sums.blue += p.getBlue();
            ++sums.pixels;
            if (p.getBlue() > p.getRed() && p.getBlue() >= p.getGreen())
                ++sums.blueLargest;
        }
    }
    return sums;
}

// Draws on the calling thread, so the image and the finished state are ready on return and no
// polling is needed. A null buffer is allowed and leaves just the reference lines.
void drawNow (WaveFormView& view, BufferPtr buffer, double rate = 44100.0)
{
    view.buffer = std::move (buffer);
    view.sampleRate = rate;
    view.drawWaveform();
}
}

TEST (WaveFormView, LowSineDrawsRedAndLoudNoiseBlueWithHalfAsMuchGreen)
{
    WaveFormView view;
    view.setSize (780, 100);
    constexpr int samplesPerColumn = 12000;   // 0.1 of full intensity per sample
    constexpr int length = 780 * samplesPerColumn;

    // At 15 Hz a period takes 2940 samples, so each column of 12000 covers about four full swings
    // and lights the whole height of the sine.
    drawNow (view, makeBuffer (length, [] (int i) { return 0.8f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 15.0 * i / 44100.0); }));
    const auto sine = sumLit (view.getImageCopy(), view, false);
    // A minimum number of pixels comes first, because the ratios below would mean little over a
    // nearly empty image.
    ASSERT_GT (sine.pixels, 1000);
    // Red saturates; the slope adds some blue and half as much green in the steep middle rows.
    EXPECT_GT (sine.red, 2.0 * sine.blue);
    EXPECT_GT (sine.red, 4.0 * sine.green);
    EXPECT_EQ (sine.blueLargest, 0);

    drawNow (view, makeNoise (length, 0.25f));
    const auto noise = sumLit (view.getImageCopy(), view, true);
    ASSERT_GT (noise.pixels, 1000);
    EXPECT_GT (noise.blue, 6.0 * noise.red);
    EXPECT_GT (noise.blueLargest, noise.pixels * 9 / 10);
    // Green follows blue at half its strength. The tolerance leaves room for rounding each channel
    // to 8 bits.
    EXPECT_NEAR (noise.green / noise.blue, 0.5, 0.08);
    EXPECT_EQ (view.drawingState.load(), WaveFormView::finished);
}

TEST (WaveFormView, FileShorterThanTheViewStillDrawsTwoSamplesPerColumn)
{
    WaveFormView view;
    view.setSize (780, 100);
    // The first column takes one sample, every later one two.
    drawNow (view, makeBuffer (500, [] (int i) { return 0.5f; }));
    const auto image = view.getImageCopy();
    // With a height of 100 the scale is 45 and the centre 50, so 0.5 falls on 72.5 and is cut to
    // row 72, away from the reference lines.
    const int row = (int) (0.5 * view.amplitudeScale + view.centreY);

    int lastLit = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, row).getRed() > 0)
            lastLit = x;
    // Column x takes samples 2x - 1 and 2x. The last sample, 499, is 2 * 250 - 1 and so lands in
    // column 250, with the rest of the 780 columns left dark.
    EXPECT_EQ (lastLit, 250);
    EXPECT_EQ (image.getPixelAt (100, row).getRed(), 255);
    EXPECT_EQ (view.drawingState.load(), WaveFormView::finished);
}

TEST (WaveFormView, OnlyTheReferenceLinesWhenNothingFallsInside)
{
    struct Case { const char* name; BufferPtr buffer; };
    // Three ways to have nothing to draw: a buffer without channels or samples, samples off the
    // image, and no buffer. At this height a value of 2 maps to rows 168 and -48, both outside 0
    // to 119, and the rows between consecutive samples have to stay dark as well.
    const Case cases[] = {
        { "empty", std::make_shared<juce::AudioBuffer<float>>() },
        { "beyond full scale", makeBuffer (100000, [] (int i) { return i % 2 == 0 ? 2.0f : -2.0f; }) },
        { "no buffer", nullptr },
    };

    for (const auto& c : cases)
    {
        WaveFormView view;
        view.setSize (300, 120);
        drawNow (view, c.buffer);
        EXPECT_EQ (view.drawingState.load(), WaveFormView::finished) << c.name;

        const auto image = view.getImageCopy();
        // The centre is row 60, and full scale is 54 rows away, 0.9 of the half height, which
        // gives rows 60, 114 and 6.
        const int lineRows[] = { 60, 60 + 54, 60 - 54 };
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const bool isLine = std::find (std::begin (lineRows), std::end (lineRows), y) != std::end (lineRows);
            // A grey of 150 blended at one third over black.
            const juce::uint32 expected = isLine ? 0xff323232 : 0xff000000;
            for (int x = 0; x < image.getWidth(); x += 7)
                ASSERT_EQ (image.getPixelAt (x, y).getARGB(), expected) << c.name << " at " << x << "," << y;
        }
    }
}

TEST (WaveFormView, ReferenceLinesBlendOverTheWaveform)
{
    WaveFormView view;
    view.setSize (200, 100);
    // A constant at zero lights the zero row; the blend keeps two thirds of it.
    drawNow (view, makeBuffer (200 * 3000, [] (int) { return 0.0f; }));
    const auto p = view.getImageCopy().getPixelAt (50, 50);
    // 3000 samples on one spot saturate red at 255, so the blend gives (510 + 150) / 3 = 220.
    // Green and blue start from 0 and get just the 50 of the line.
    EXPECT_EQ (p.getRed(), (2 * 255 + 150) / 3);
    EXPECT_EQ (p.getGreen(), 150 / 3);
    EXPECT_EQ (p.getBlue(), 150 / 3);
}

// A drawing that starts and finishes between two polls, right after the previous one was seen
// finished, is still reported: the scene would otherwise never show it.
TEST (WaveFormView, ADrawingFinishedBetweenTwoPollsIsReported)
{
    WaveFormView view;
    view.setSize (400, 100);
    view.buffer = makeNoise (400 * 10, 0.25f);
    // The first round goes from idle to finished, which a plain comparison with the last polled
    // state would notice. In the second round that state is already finished from the round
    // before, so the new drawing has to be detected in some other way.
    for (int round = 0; round < 2; ++round)
    {
        view.startDrawing();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        // Watches the atomic directly and does not call pollDrawingState, so the poll below is the
        // first to see this drawing. The deadline turns a stuck drawing into a failure instead of
        // a hang.
        while (view.drawingState.load() != WaveFormView::finished && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_EQ (view.drawingState.load(), WaveFormView::finished) << "round " << round;
        EXPECT_TRUE (view.pollDrawingState()) << "round " << round;
        EXPECT_EQ (view.lastPolledState, WaveFormView::finished) << "round " << round;
        view.markShown();
    }
}

TEST (WaveFormView, StatesRunIdleDrawingFinishedShownAndClearReturnsToIdle)
{
    WaveFormView view;
    view.setSize (400, 100);
    EXPECT_FALSE (view.pollDrawingState());

    // Eight million samples keep the thread busy for a while, so the polls have a chance to see
    // the drawing state.
    view.buffer = makeNoise (400 * 20000, 0.25f);
    view.startDrawing();
    std::vector<int> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (view.pollDrawingState())
            seen.push_back (view.lastPolledState);
        if (view.lastPolledState == WaveFormView::finished)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // Only the last report is fixed. Whether drawing was seen before it depends on timing, so the
    // test does not ask for it.
    ASSERT_FALSE (seen.empty());
    EXPECT_EQ (seen.back(), WaveFormView::finished);

    view.markShown();
    EXPECT_TRUE (view.pollDrawingState());
    EXPECT_EQ (view.lastPolledState, WaveFormView::shown);
    // A second poll without a change in between returns false: each change is reported once.
    EXPECT_FALSE (view.pollDrawingState());

    view.clearView();
    EXPECT_TRUE (view.pollDrawingState());
    EXPECT_EQ (view.lastPolledState, WaveFormView::idle);
    const auto image = view.getImageCopy();
    for (int x = 0; x < image.getWidth(); x += 5)
        for (int y = 0; y < image.getHeight(); y += 3)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), 0xff000000u);
}

TEST (WaveFormView, NewDrawingReplacesARunningOneAndCancelLeavesTheViewIdle)
{
    const auto longBuffer = makeNoise (5 * 60 * 44100, 0.25f);
    const auto shortBuffer = makeBuffer (100 * 2000, [] (int i) { return 0.3f * (float) std::sin (i * 0.001); });

    // Drawn synchronously from the short buffer, this is the image that the replaced drawing has
    // to match pixel for pixel. Any trace left by the long one would show as a difference.
    WaveFormView reference;
    reference.setSize (100, 100);
    drawNow (reference, shortBuffer);

    WaveFormView view;
    view.setSize (100, 100);
    view.buffer = longBuffer;
    view.startDrawing();
    view.buffer = shortBuffer;
    view.startDrawing();   // the first drawing is cancelled and joined before this one starts
    while (view.drawingState.load() != WaveFormView::finished)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    view.cancelDrawing();   // joins the finished thread; the result stays

    EXPECT_EQ (view.drawingState.load(), WaveFormView::finished);
    const auto a = view.getImageCopy();
    const auto b = reference.getImageCopy();
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 100; ++y)
            ASSERT_EQ (a.getPixelAt (x, y).getARGB(), b.getPixelAt (x, y).getARGB()) << x << "," << y;

    view.buffer = longBuffer;
    view.startDrawing();
    // Waits until the thread has really begun, so that the cancel interrupts a drawing in
    // progress. Unlike the cancel after a finished drawing above, this one has to end in idle.
    while (view.drawingState.load() != WaveFormView::drawing)
        std::this_thread::yield();
    view.cancelDrawing();
    EXPECT_EQ (view.drawingState.load(), WaveFormView::idle);

    // Destroyed while drawing: the destructor stops the thread before the view goes.
    auto doomed = std::make_unique<WaveFormView>();
    doomed->setSize (100, 100);
    doomed->buffer = longBuffer;
    // Five minutes of samples make it likely that the thread is still at work when the view is
    // destroyed on the next line.
    doomed->startDrawing();
    doomed.reset();
}

TEST (WaveFormView, PaintShowsTheImageAndResizeKeepsChildrenCovering)
{
    WaveFormView view;
    view.setSize (320, 80);
    EXPECT_EQ (view.playhead.getBounds(), juce::Rectangle<int> (0, 0, 2, 80));
    EXPECT_EQ (view.selection.getBounds(), juce::Rectangle<int> (0, 0, 320, 80));
    EXPECT_DOUBLE_EQ (view.centreY, 40.0);
    EXPECT_DOUBLE_EQ (view.amplitudeScale, 36.0);
    EXPECT_FALSE (view.selection.isVisible());
    EXPECT_TRUE (view.playhead.isVisible());

    drawNow (view, makeBuffer (320 * 5000, [] (int) { return 0.0f; }));
    view.playhead.setVisible (false);
    const auto shot = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_EQ (shot.getPixelAt (100, 40).getARGB(), view.getImageCopy().getPixelAt (100, 40).getARGB());
    // Row 20 lies between the reference lines on rows 4 and 40, and the constant zero lights only
    // row 40, so it has to be black.
    EXPECT_EQ (shot.getPixelAt (100, 20).getARGB(), 0xff000000u);
}
