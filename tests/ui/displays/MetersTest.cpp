/*
 * Tests the two level displays: the loudness readouts with their scrolling history, and the master
 * meter with its scale and two bars. Loudness values are published first and drawn when the timer
 * callback runs, so the tests call both by hand. The master meter instead reads the peaks in a
 * shared VisualContext at each refresh() and writes them back lowered, which makes a bar fall over
 * several refreshes. Results are read from pixels, from the displays' fields and from the events
 * sent to the owner.
 */
#include "ui/UiTestSupport.h"
#include "ui/displays/Master.h"
#include "ui/displays/MeteringDisplay.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using Components::VxComponent;
using Components::Console::Master;
using Components::Modules::MeteringDisplay;

namespace
{
// Keeps the sender and id of the events it receives, so a test can check that exactly one came and
// from whom. The data pointer is dropped.
struct RecordingOwner : VxComponent
{
    void childEvent (VxComponent* source, int id, const void*) override { events.push_back ({ source, id }); }
    std::vector<std::pair<VxComponent*, int>> events;
};

// What the engine records for a block: running minimum and maximum per channel.
void recordPeaks (VisualContext& context, const juce::AudioBuffer<float>& block)
{
    // Channel c has its minimum at index 2c and its maximum at 2c + 1, so peaks[1] is the left
    // maximum and peaks[3] the right one. Values only widen the range here; lowering them is left
    // to refresh().
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const float x = block.getSample (c, i);
            if (x < context.peaks[(size_t) (2 * c)].load())
                context.peaks[(size_t) (2 * c)] = x;
            if (x > context.peaks[(size_t) (2 * c + 1)].load())
                context.peaks[(size_t) (2 * c + 1)] = x;
        }
}

int countLitPixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ++n;
    return n;
}

// Height of the bar standing on the bottom edge of a meter snapshot, in rows of colour.
int barHeight (juce::Component& meter, juce::Colour colour)
{
    const auto image = uitest::snapshot (meter);
    int rows = 0;
    // Looks at column 0 alone and counts matching rows wherever they are, so green and orange
    // parts of one bar can be measured separately.
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (0, y) == colour)
            ++rows;
    return rows;
}

const juce::Colour green (0xff14f014), orange (0xffeea028);
}

TEST (MeteringDisplay, ReadoutsRoundToTwoDecimalsInDefaultFormatting)
{
    struct Case { float value; const char* text; };
    // Trailing zeros are dropped, so -3.5 stays "-3.5" and 12 has no decimals. -0.004 rounds to
    // zero but keeps its sign, hence "-0".
    const Case cases[] = { { -14.236f, "-14.24" }, { -300.0f, "-300" }, { 0.0f, "0" }, { -3.5f, "-3.5" }, { -0.004f, "-0" }, { 12.0f, "12" } };
    for (const auto& c : cases)
        EXPECT_EQ (MeteringDisplay::formatValue (c.value), juce::String (c.text)) << c.value;
}

TEST (MeteringDisplay, ReadoutsShowADashUntilSomethingIsMeasured)
{
    const auto dash = juce::String::fromUTF8 ("\xe2\x80\x94");
    struct Case { float value; juce::String text; };
    // -300 and anything below it, and NaN, count as not measured. -299.99 is just above that limit
    // and appears as a number.
    const Case cases[] = {
        { -300.0f, dash }, { -1000.0f, dash }, { -std::numeric_limits<float>::infinity(), dash },
        { std::numeric_limits<float>::quiet_NaN(), dash }, { -299.99f, "-299.99 LUFS" }, { -14.236f, "-14.24 LUFS" },
        { 0.0f, "0 LUFS" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MeteringDisplay::readoutText (c.value), c.text) << c.value;
    EXPECT_EQ (MeteringDisplay::readoutText (10.84f, "LU"), "10.84 LU") << "the range is a difference of loudness";
}

TEST (MeteringDisplay, ResetClearsValuesAndHistoryAndTellsTheOwner)
{
    RecordingOwner owner;
    MeteringDisplay display (&owner);
    display.setSize (400, 120);
    ASSERT_EQ (display.historyImage.getWidth(), 400);

    for (int k = 0; k < 20; ++k)
        display.publish (5.0f, -10.0f, -12.0f, -14.0f);
    // A single callback draws a column for each of the 20 waiting publications. Of the four values
    // three are traced; the first, the range, is not.
    display.timerCallback();
    ASSERT_EQ (countLitPixels (display.historyImage), 20 * 3 * 2);   // three traces, two rows each
    EXPECT_EQ (display.pendingUpdates.load(), 0);

    display.resetButton.click();

    // Reset stores -300 in the values, which formatValue() prints as a number and readoutText()
    // turns into the dash.
    for (const auto* value : { &display.rangeValue, &display.rmsValue, &display.lufsValue, &display.integratedValue })
    {
        EXPECT_EQ (MeteringDisplay::formatValue (value->load()), "-300");
        EXPECT_EQ (MeteringDisplay::readoutText (value->load()), juce::String::fromUTF8 ("\xe2\x80\x94"));
    }
    EXPECT_EQ (countLitPixels (display.historyImage), 0);
    ASSERT_EQ (owner.events.size(), 1u);
    EXPECT_EQ (owner.events[0].first, &display);
    EXPECT_EQ (owner.events[0].second, 911);

    // The reset values themselves draw nothing: -300 maps below the image.
    display.publish (-300.0f, -300.0f, -300.0f, -300.0f);
    // The callback still has a publication to handle, so an empty image means that its rows fell
    // outside, not that nothing was drawn.
    display.timerCallback();
    EXPECT_EQ (countLitPixels (display.historyImage), 0);
}

TEST (MeteringDisplay, HistoryScrollsOneColumnPerPublicationAtTheLevelsRow)
{
    MeteringDisplay display (nullptr);
    display.setSize (300, 100);
    const int last = display.historyImage.getWidth() - 1;

    // Each column shows the values current when the timer draws it.
    display.publish (0.0f, 0.0f, -300.0f, -36.0f);   // momentary 0 dB, integrated -36 dB
    // Runs between the two publications on purpose: drawn together, both columns would show the
    // later values and the first pair of traces would be lost.
    display.timerCallback();
    display.publish (0.0f, -300.0f, -300.0f, -300.0f);
    display.timerCallback();

    const auto yellow = display.historyImage.getPixelAt (last - 1, 23);
    EXPECT_GT (yellow.getRed(), 240);
    EXPECT_GT (yellow.getGreen(), 240);
    EXPECT_EQ (yellow.getBlue(), 0);
    // 0 dB at 23 % from the top, -36 dB at 92 %; the later publication is one column further.
    const auto isLit = [&] (int x, int y) { return display.historyImage.getPixelAt (x, y).getAlpha() > 0; };
    std::vector<int> litPrevious, litLast;
    for (int y = 0; y < 100; ++y)
    {
        if (isLit (last - 1, y))
            litPrevious.push_back (y);
        if (isLit (last, y))
            litLast.push_back (y);
    }
    // The image is 100 rows high, so percentages are row numbers, and a trace covers its own row
    // and the next.
    EXPECT_EQ (litPrevious, (std::vector<int> { 23, 24, 92, 93 }));
    EXPECT_TRUE (litLast.empty());

    const auto cyan = display.historyImage.getPixelAt (last - 1, 92);
    EXPECT_EQ (cyan.getRed(), 0);
    EXPECT_GT (cyan.getBlue(), 200);
}

TEST (Master, ScaleShowsLabelsFromPlusThreeToMinusFortyEightAnUnlabelledTickAndInf)
{
    Master master;
    master.setSize (140, 464);
    const auto image = uitest::snapshot (master);

    // A scale row runs from x0 to x0 + c, which leaves 12 pixels free at either side of the scale
    // area.
    const float c = master.scaleArea.getWidth() - 24.0f;
    const float x0 = master.scaleArea.getX() + 12.0f;
    struct Label { int value; bool text; };
    const Label labels[] = { { 3, true }, { 0, true }, { -3, true }, { -6, true }, { -12, true }, { -24, true }, { -48, true }, { -64, false }, { -200, true } };
    for (const auto& label : labels)
    {
        // Rows are spaced by a power of 6 with 0 dB at 1: +3 dB gives about 1.12, -48 dB about
        // 0.16 and -200 dB nearly 0, which puts that row practically at the bottom of the scale.
        const float l = std::pow (6.0f, (float) label.value * 0.0215f);
        const auto y = (float) (master.scaleArea.getHeight() - (l * 0.8 * 464.0 - 19.0));
        // Starts 12 pixels inside the row's ends, so that the ticks aren't taken for label text.
        const auto box = juce::Rectangle<float> (x0 + 12.0f, y - 6.0f, c - 24.0f, 10.0f).getSmallestIntegerContainer();
        const auto white = uitest::inkBounds (image, box, [] (juce::Colour p) { return p.getRed() > 200 && p.getGreen() > 200; });
        EXPECT_EQ (! white.isEmpty(), label.text) << label.value;
        // The grey ticks at both ends of the row, lighter than the background.
        for (const int x : { (int) x0 + 6, (int) (x0 + c) - 6 })
        {
            // Three rows are searched because the computed y is cut to a whole pixel and the tick
            // may be drawn one row off.
            const auto tick = uitest::inkBounds (image, { x, (int) y - 1, 1, 3 }, [] (juce::Colour p) { return p.getRed() > 0x45 + 20; });
            EXPECT_FALSE (tick.isEmpty()) << label.value << " at " << x;
        }
    }
    EXPECT_EQ (master.leftMeter.getBounds(), juce::Rectangle<int> (20, 20, 2, 424));
    EXPECT_EQ (master.rightMeter.getBounds(), juce::Rectangle<int> (118, 20, 2, 424));
}

TEST (Master, LeftOnlySineRaisesOnlyTheLeftBarToTheGreenTop)
{
    Master master;
    master.setSize (140, 464);
    auto context = std::make_shared<VisualContext> (44100.0);
    master.setVisualContext (context);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    // 512 samples hold more than eleven periods of the 1 kHz sine, so the recorded maximum is very
    // close to 1, or 0 dB.
    for (int i = 0; i < 512; ++i)
        block.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 44100.0));
    recordPeaks (*context, block);
    master.refresh();

    const int h = master.leftMeter.getHeight();
    // At 0 dB green fills 0.89 of the meter, which is 377 rows at a height of 424.
    EXPECT_NEAR (barHeight (master.leftMeter, green), (int) (0.89f * h), 1);
    EXPECT_EQ (barHeight (master.leftMeter, orange), 0);
    EXPECT_EQ (barHeight (master.rightMeter, green), 0);
    // The refresh drew the peak of 1 and left 0.69 in the shared record, so a second refresh
    // without new audio would show a lower bar.
    EXPECT_NEAR (context->peaks[1].load(), 0.69f, 0.001f);

    // Above 0 dB the bar turns orange over the green.
    context->peaks[1] = 1.5f;
    master.refresh();
    // Green stays at its full height of 0.89 and orange is added to it, so the level above 0 dB
    // shows in the orange part alone.
    EXPECT_EQ (barHeight (master.leftMeter, green), (int) (0.89f * h));
    EXPECT_GT (barHeight (master.leftMeter, orange), 0);
}

TEST (Master, BarFallsToEmptyInAboutOnePointSixSecondsOfRefreshes)
{
    Master master;
    master.setSize (140, 464);
    auto context = std::make_shared<VisualContext> (44100.0);
    master.setVisualContext (context);
    context->peaks[1] = 1.0f;

    int refreshes = 0;
    // The bar has to be refreshed once before its height means anything, hence the do loop. The
    // limit of 100 ends it if the bar never empties.
    do
    {
        master.refresh();   // every 50 ms in the scene
        ++refreshes;
    } while (barHeight (master.leftMeter, green) > 0 && refreshes < 100);

    // 1.6 s is 32 refreshes of 50 ms; the tolerance of 0.1 s allows about two more or fewer.
    EXPECT_NEAR (refreshes * 0.05, 1.6, 0.1);
}

TEST (Master, FollowsTheRecordItsSourceNamesAtEachRefresh)
{
    Master master;
    master.setSize (140, 464);
    auto first = std::make_shared<VisualContext> (44100.0);
    auto current = first;
    // The lambda captures current by reference, so assigning a new record below is enough for the
    // next refresh to find it.
    master.setVisualContextSource ([&] { return current; });

    first->peaks[3] = 0.5f;
    master.refresh();
    EXPECT_FLOAT_EQ (master.rightMeter.level, 0.5f);

    current = std::make_shared<VisualContext> (96000.0);   // a device restart
    current->peaks[3] = 0.25f;
    master.refresh();
    EXPECT_FLOAT_EQ (master.rightMeter.level, 0.25f);
    // Compares the pointers: the meter must have moved to the new record, not just copied a level
    // from it.
    EXPECT_EQ (master.visualContext, current);
}
