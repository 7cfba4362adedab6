/*
 * Checks two button widgets by sending them mouse events directly and reading back either their
 * public state or the pixels of a snapshot. A fixture puts one button with known colours inside a
 * parent, so that enablement can be taken from the button or from the parent. A table of states
 * says which fill, edge and text colour must win, and a counting listener shows what a press
 * reports.
 */
#include "ui/UiTestSupport.h"
#include "ui/widgets/TbButton.h"
#include "ui/widgets/TbCloseButton.h"

#include <gtest/gtest.h>

namespace
{
// Implements both listener interfaces, so one type serves the tests of either button. Nothing
// attaches it in advance; a test that wants counts sets the widget's listener field itself.
struct CountingListener : TbButtonListener, TbCloseButtonListener
{
    void buttonClicked (TbButton* b) override { ++clicks; last = b; }
    void closeButtonPressed (TbCloseButton*) override { ++closes; }
    int clicks = 0, closes = 0;
    TbButton* last = nullptr;
};

// Each colour member distinct, so a pixel names the member it came from.
struct ButtonFixture : ::testing::Test
{
    ButtonFixture()
    {
        parent.setSize (200, 100);
        parent.addAndMakeVisible (button);
        button.setBounds (10, 10, 80, 26);
        button.setText ("WWW");
        button.normalFill = juce::Colour (0xff202020);
        button.disabledFill = juce::Colour (0xff404040);
        button.hoverFill = juce::Colour (0xff606060);
        button.onFill = juce::Colour (0xff808080);
        button.normalBorder = juce::Colour (0xff101080);
        button.onBorder = juce::Colour (0xff108010);
        button.disabledBorder = juce::Colour (0xff801010);
        button.normalText = juce::Colour (0xffff0000);
        button.hoverText = juce::Colour (0xff00ff00);
        button.onText = juce::Colour (0xff0000ff);
        button.disabledText = juce::Colour (0xffffff00);
        // The colours above are written straight into fields, and this call carries them into the
        // button's current colours.
        button.refreshColours();
    }

    // The text colour member whose direction from the fill best matches the most inked pixel.
    juce::Colour dominantTextColour (const juce::Image& image, juce::Colour fill)
    {
        juce::Colour inked = fill;
        float best = 0.0f;
        // The scan keeps to x 10..69 and y 4..21 of the 80 by 26 button, so border pixels cannot
        // be taken for text.
        for (int y = 4; y < 22; ++y)
            for (int x = 10; x < 70; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                const float d = std::abs ((float) p.getRed() - fill.getRed()) + std::abs ((float) p.getGreen() - fill.getGreen())
                              + std::abs ((float) p.getBlue() - fill.getBlue());
                if (d > best) { best = d; inked = p; }
            }

        juce::Colour result;
        float bestCos = -2.0f;
        for (auto t : { button.normalText, button.hoverText, button.onText, button.disabledText })
        {
            // Antialiasing blends text into the fill, so a pixel may lie only part of the way to
            // the text colour, yet in the same direction. On fill 0x202020 pure red lies at (223,
            // -32, -32); a half covered pixel lies near (111, -16, -16), and its cosine with red
            // is still about 1.
            const float a[3] = { (float) inked.getRed() - fill.getRed(), (float) inked.getGreen() - fill.getGreen(), (float) inked.getBlue() - fill.getBlue() };
            const float b[3] = { (float) t.getRed() - fill.getRed(), (float) t.getGreen() - fill.getGreen(), (float) t.getBlue() - fill.getBlue() };
            const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
            const float norm = std::sqrt (a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) * std::sqrt (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
            // A vector of zero length has no direction, so it scores -1 instead of dividing by
            // zero.
            const float c = norm > 0.0f ? dot / norm : -1.0f;
            if (c > bestCos) { bestCos = c; result = t; }
        }
        return result;
    }

    // Declared before the button and therefore destroyed after it, so the child leaves a parent
    // that still exists.
    juce::Component parent;
    TbButton button;
    CountingListener listener;
};

// Inputs come first, then the expected ARGB values. enabled and parentEnabled are separate because
// either one being false must give the disabled look.
struct ButtonCase
{
    const char* what;
    bool enabled, parentEnabled, toggled, hover;
    float thickness;
    juce::uint32 fill, edge, text;
};

const ButtonCase buttonCases[] = {
    { "normal", true, true, false, false, 1.5f, 0xff202020, 0xff101080, 0xffff0000 },
    { "hover", true, true, false, true, 1.5f, 0xff606060, 0xff101080, 0xff00ff00 },
    { "on", true, true, true, false, 1.5f, 0xff808080, 0xff108010, 0xff0000ff },
    { "on beats hover", true, true, true, true, 1.5f, 0xff808080, 0xff108010, 0xff0000ff },
    { "disabled", false, true, false, true, 1.5f, 0xff404040, 0xff801010, 0xffffff00 },
    // Disabled wins over on for fill and text; the border of an "on" button stays onBorder.
    { "disabled and on", false, true, true, false, 1.5f, 0xff404040, 0xff108010, 0xffffff00 },
    { "parent disabled and on", true, false, true, false, 1.5f, 0xff404040, 0xff108010, 0xffffff00 },
    // Thickness 0: the edge pixel is fill, not border.
    { "no border", true, true, false, false, 0.0f, 0xff202020, 0xff202020, 0xffff0000 },
    { "no border, disabled and on", false, true, true, false, 0.0f, 0xff404040, 0xff404040, 0xffffff00 },
};
}

TEST_F (ButtonFixture, PaintsTheColoursOfItsState)
{
    // One button goes through the whole table, so each pass sets every input again; otherwise
    // hover or a disabled parent would leak into the next row.
    for (const auto& c : buttonCases)
    {
        SCOPED_TRACE (c.what);
        button.setEnabled (c.enabled);
        parent.setEnabled (c.parentEnabled);
        button.toggled = c.toggled;
        button.borderThickness = c.thickness;
        if (c.hover)
            button.mouseEnter (uitest::mouseAt (button, 5, 5));
        else
            button.mouseExit (uitest::mouseAt (button, 5, 5));
        // toggled and borderThickness were written as fields, so the colours are worked out again
        // before the snapshot.
        button.refreshColours();

        const auto image = uitest::snapshot (button);
        // The middle of the left side and the top right corner must both hold the edge colour, so
        // the corners are square. x = 4 lies inside the 1.5 px border but left of the text scan.
        EXPECT_EQ (uitest::argb (image, 0, 13), c.edge);
        EXPECT_EQ (uitest::argb (image, 79, 0), c.edge);
        EXPECT_EQ (uitest::argb (image, 4, 13), c.fill);
        EXPECT_EQ (dominantTextColour (image, juce::Colour (c.fill)).getARGB(), c.text);
    }
}

TEST_F (ButtonFixture, DisablingTheParentShowsAtOnce)
{
    // The button itself stays enabled and refreshColours() is not called: the parent's change
    // alone must have updated currentFill by the time setEnabled returns.
    parent.setEnabled (false);
    EXPECT_EQ (button.currentFill.getARGB(), 0xff404040u);
    parent.setEnabled (true);
    EXPECT_EQ (button.currentFill.getARGB(), 0xff202020u);
}

TEST_F (ButtonFixture, ReportsOnPressEvenWhenDisabledAndNeverTogglesItself)
{
    button.listener = &listener;
    // No mouseUp is sent, so the report has to come from the press itself.
    button.mouseDown (uitest::mouseAt (button, 5, 5));
    EXPECT_EQ (listener.clicks, 1);
    EXPECT_EQ (listener.last, &button);

    button.setEnabled (false);
    button.mouseDown (uitest::mouseAt (button, 5, 5));
    EXPECT_EQ (listener.clicks, 2);
    EXPECT_FALSE (button.toggled);

    button.listener = nullptr;
    // With a null listener the press has nobody to tell, and the count stays at 2.
    button.mouseDown (uitest::mouseAt (button, 5, 5));
    EXPECT_EQ (listener.clicks, 2);
}

TEST_F (ButtonFixture, HoverFollowsTheMouse)
{
    // Entering and leaving must update currentFill as well as the flag, with no refreshColours()
    // from the test.
    button.mouseEnter (uitest::mouseAt (button, 5, 5));
    EXPECT_TRUE (button.hover);
    EXPECT_EQ (button.currentFill.getARGB(), 0xff606060u);
    button.mouseExit (uitest::mouseAt (button, 5, 5));
    EXPECT_FALSE (button.hover);
    EXPECT_EQ (button.currentFill.getARGB(), 0xff202020u);
}

TEST (TbCloseButton, DrawsRingCrossAndHoverDiscAndReportsPresses)
{
    TbCloseButton close;
    close.setSize (32, 32);
    CountingListener listener;
    close.listener = &listener;

    auto image = uitest::snapshot (close);
    // The probes follow from a 32 px circle around (16, 16): (12, 12) lies on a diagonal of the
    // cross, (16, 6) straight above the middle between two arms, and (1, 1) about 20 px from the
    // centre, beyond the 16 px radius.
    EXPECT_EQ (uitest::argb (image, 16, 1), 0xffddddddu);   // ring
    EXPECT_EQ (uitest::argb (image, 12, 12), 0xffddddddu);  // cross
    EXPECT_EQ (image.getPixelAt (16, 6).getAlpha(), 0);     // inside, off the cross
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);      // outside the circle

    close.mouseEnter (uitest::mouseAt (close, 16, 16));
    image = uitest::snapshot (close);
    // The point that was clear before now shows the disc, while the corner stays clear, so the
    // hover fill is round too.
    EXPECT_EQ (uitest::argb (image, 16, 6), 0xff888888u);
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);

    close.mouseExit (uitest::mouseAt (close, 16, 16));
    EXPECT_FALSE (close.hover);

    close.mouseDown (uitest::mouseAt (close, 16, 16));
    EXPECT_EQ (listener.closes, 1);
}
