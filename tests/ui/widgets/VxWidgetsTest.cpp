/*
 * Checks the toggle, button and navigation button that report to an owner through childEvent
 * instead of a listener. A recording owner collects source, id and data of each event, and the
 * tests compare these after calling the mouse handlers directly. Looks are checked through
 * snapshots, through currentFill, and through the dirty flag, which changes of appearance set and
 * painting clears on the navigation button. Enablement is taken from the owner as well as from the
 * widget, since a child of a disabled parent counts as disabled.
 */
#include "ui/UiTestSupport.h"
#include "ui/widgets/NavPanelButton.h"
#include "ui/widgets/VxButton.h"
#include "ui/widgets/VxToggle.h"

#include <gtest/gtest.h>

#include <vector>

using Components::VxComponent;

namespace
{
// Records events in the order they arrive. The pointers are kept for comparison only and are not
// followed.
struct RecordingOwner : VxComponent
{
    struct Event { VxComponent* source; int id; const void* data; };
    void childEvent (VxComponent* source, int id, const void* data) override { events.push_back ({ source, id, data }); }
    std::vector<Event> events;
};

// Even one faint pixel counts as painting, since the test is for alpha above 0.
bool paintsNothing (juce::Component& c)
{
    const auto image = uitest::snapshot (c);
    return uitest::inkBounds (image, c.getLocalBounds(), [] (juce::Colour p) { return p.getAlpha() > 0; }).isEmpty();
}
}

TEST (VxToggle, DrawsPillWithThumbOnTheSideOfItsState)
{
    RecordingOwner owner;
    Components::VxToggle toggle (&owner);
    owner.setSize (100, 100);
    owner.addAndMakeVisible (toggle);
    toggle.setBounds (0, 0, 32, 18);

    // The round ends of a 32 by 18 pill have their centres 9 px from either side, at x = 9 and x =
    // 32 - 9 = 23. The thumb must cover one of them and leave the other transparent.
    struct Case { bool toggled, enabled; int thumbX, emptyX; juce::uint32 colour; };
    const Case cases[] = {
        { false, true, 9, 23, 0xffffffff },
        { true, true, 23, 9, 0xffffffff },
        { true, false, 23, 9, 0xff646464 },
    };
    for (const auto& c : cases)
    {
        toggle.toggled = c.toggled;
        owner.setEnabled (c.enabled);   // a disabled parent greys the toggle too
        const auto image = uitest::snapshot (toggle);
        EXPECT_EQ (uitest::argb (image, c.thumbX, 9), c.colour) << c.toggled << c.enabled;
        EXPECT_EQ (image.getPixelAt (c.emptyX, 9).getAlpha(), 0) << c.toggled << c.enabled;
        // The 1 px outline straddles the edge: half of it is clipped away.
        EXPECT_NEAR (image.getPixelAt (16, 0).getRed(), juce::Colour (c.colour).getRed(), 2) << "pill outline";
        // Half coverage gives alpha near 128, while the colour read back keeps its full value; the
        // tolerance of 2 absorbs rounding.
        EXPECT_NEAR (image.getPixelAt (16, 0).getAlpha(), 128, 2);
    }
}

TEST (VxToggle, TallerThanWidePaintsNothing)
{
    RecordingOwner owner;
    Components::VxToggle toggle (&owner);
    // The square size marks the limit: the toggle needs to be wider than it is tall, and equal
    // sides already draw nothing.
    for (auto size : { juce::Point<int> (18, 32), juce::Point<int> (18, 18) })
    {
        toggle.setSize (size.x, size.y);
        EXPECT_TRUE (paintsNothing (toggle)) << size.toString();
    }
    // The same toggle draws again at a wide size, so the empty results above came from the shape
    // alone.
    toggle.setSize (32, 18);
    EXPECT_FALSE (paintsNothing (toggle));
}

TEST (VxToggle, ReportsClicksWithItsIdOnlyWhileEnabledAndNeverFlipsItself)
{
    RecordingOwner owner;
    Components::VxToggle toggle (&owner);
    toggle.setSize (32, 18);
    toggle.id = 7;

    toggle.mouseDown (uitest::mouseAt (toggle, 5, 5));
    // Stops the test if no event came, because the next lines index into the vector.
    ASSERT_EQ (owner.events.size(), 1u);
    EXPECT_EQ (owner.events[0].source, &toggle);
    EXPECT_EQ (owner.events[0].id, 7);
    EXPECT_EQ (owner.events[0].data, nullptr);
    // The toggle only announces the click; changing its state is left to the owner.
    EXPECT_FALSE (toggle.toggled);

    toggle.setEnabled (false);
    toggle.mouseDown (uitest::mouseAt (toggle, 5, 5));
    EXPECT_EQ (owner.events.size(), 1u);

    Components::VxToggle orphan (nullptr);
    orphan.mouseDown (uitest::mouseAt (orphan, 5, 5));   // no owner: nothing to call
}

TEST (VxButton, ClicksReachTheOwnerOnlyWhileEnabled)
{
    RecordingOwner owner;
    Components::VxButton button (&owner);
    button.setSize (60, 20);

    button.mouseDown (uitest::mouseAt (button, 5, 5));
    // click() takes the same route as a press and must also respect the enabled state, hence two
    // events now and none after disabling.
    button.click();
    ASSERT_EQ (owner.events.size(), 2u);
    EXPECT_EQ (owner.events[0].source, &button);
    EXPECT_EQ (owner.events[0].id, 0);

    button.setEnabled (false);
    button.mouseDown (uitest::mouseAt (button, 5, 5));
    button.click();
    EXPECT_EQ (owner.events.size(), 2u);
}

TEST (VxButton, TooltipFollowsTheEnabledState)
{
    RecordingOwner owner;
    Components::VxButton button (&owner);
    owner.addAndMakeVisible (button);
    button.tooltip = "Reset the meter";
    button.disabledTooltip = "Nothing to reset";

    EXPECT_EQ (button.getTooltip(), "Reset the meter");
    button.setEnabled (false);
    EXPECT_EQ (button.getTooltip(), "Nothing to reset");
    button.setEnabled (true);
    EXPECT_EQ (button.getTooltip(), "Reset the meter");
    // The button's own flag is still on; losing the owner's enablement is enough to switch the
    // text.
    owner.setEnabled (false);
    EXPECT_EQ (button.getTooltip(), "Nothing to reset");
}

TEST (VxButton, ColoursFollowStateHoverHighlightAndMarkDirty)
{
    RecordingOwner owner;
    Components::VxButton button (&owner);
    owner.addAndMakeVisible (button);
    button.setSize (60, 20);
    button.normalFill = juce::Colour (0xff202020);
    button.hoverFill = juce::Colour (0xff606060);
    button.onFill = juce::Colour (0xff808080);
    button.disabledFill = juce::Colour (0xff404040);
    button.onBorder = juce::Colour (0xff108010);

    button.mouseEnter (uitest::mouseAt (button, 5, 5));
    EXPECT_EQ (button.currentFill.getARGB(), 0xff606060u);
    // The mouse is still over the button. Turning hoverHighlight off must bring back the normal
    // fill, and dirty is cleared first so that the 1 can only come from refreshColours().
    button.hoverHighlight = false;
    button.dirty = 0;
    button.refreshColours();
    EXPECT_EQ (button.currentFill.getARGB(), 0xff202020u);
    EXPECT_EQ (button.dirty.load(), 1);

    button.toggled = true;
    button.refreshColours();
    auto image = uitest::snapshot (button);
    EXPECT_EQ (uitest::argb (image, 4, 10), 0xff808080u);
    EXPECT_EQ (uitest::argb (image, 0, 10), 0xff108010u);   // 2 px outline

    // The button is still toggled, so this shows disabled winning over on, and the change takes
    // effect without another refreshColours().
    owner.setEnabled (false);
    image = uitest::snapshot (button);
    EXPECT_EQ (uitest::argb (image, 4, 10), 0xff404040u);
}

TEST (NavPanelButton, ClickAlwaysReportsTheIconType)
{
    RecordingOwner owner;
    NavPanelButton nav (&owner);
    // The icon type doubles as the event id, so the owner learns from id 2 which button was
    // pressed. Unlike VxButton, this one reports even while disabled.
    nav.setIconType (2);
    nav.setEnabled (false);
    nav.mouseDown (uitest::mouseAt (nav, 5, 5));
    ASSERT_EQ (owner.events.size(), 1u);
    EXPECT_EQ (owner.events[0].source, &nav);
    EXPECT_EQ (owner.events[0].id, 2);
}

TEST (NavPanelButton, DrawsItsIconInTheHoverColour)
{
    RecordingOwner owner;
    NavPanelButton nav (&owner);
    nav.setSize (56, 56);   // icon 33.6 px wide around (28, 28)
    EXPECT_FLOAT_EQ (nav.iconWidth, 33.6f);

    // Each icon has one point that must carry ink and one that must stay clear. Types 1 and 3
    // share the same two points.
    struct Case { int type; juce::Point<int> inked, empty; };
    const Case cases[] = {
        { 0, { 36, 28 }, { 20, 12 } },   // play: inside the triangle; above its left corner
        { 1, { 34, 17 }, { 28, 28 } },   // document: the folded corner; the blank page
        { 3, { 34, 17 }, { 28, 28 } },
        { 2, { 28, 44 }, { 28, 28 } },   // gear: the bottom tooth top; the hub's empty centre
    };
    for (const auto& c : cases)
    {
        nav.setIconType (c.type);
        for (bool hover : { false, true })
        {
            if (hover)
                nav.mouseEnter (uitest::mouseAt (nav, 5, 5));
            else
                nav.mouseExit (uitest::mouseAt (nav, 5, 5));
            const auto image = uitest::snapshot (nav);
            const auto expected = hover ? 0xff96ffffu : 0xff969696u;
            // Edge pixels can be partly transparent, so the colour is compared with alpha forced
            // to 255, and the coverage is checked separately below.
            EXPECT_EQ (image.getPixelAt (c.inked.x, c.inked.y).withAlpha ((juce::uint8) 255).getARGB(), expected)
                << "type " << c.type;
            EXPECT_GT (image.getPixelAt (c.inked.x, c.inked.y).getAlpha(), 100);
            EXPECT_EQ (image.getPixelAt (c.empty.x, c.empty.y).getAlpha(), 0) << "type " << c.type;
            // Taking the snapshot painted the button, which must have cleared the flag set by the
            // changes before it.
            EXPECT_EQ (nav.dirty.load(), 0);
        }
    }

    nav.setIconType (9);
    // Read before paintsNothing(), which paints the button and could clear the flag. A type with
    // no icon still marks the button dirty, so that the old picture goes away.
    EXPECT_EQ (nav.dirty.load(), 1);
    EXPECT_TRUE (paintsNothing (nav));
}
