#include "app/UiScale.h"

#include <gtest/gtest.h>

TEST (UiScale, FollowsTheDesktopThenTheChosenSize)
{
    struct Case
    {
        const char* gdkScale;
        double xftDpi;
        double juceScale;
        int percent;
        double factor;
    };
    const Case cases[] = {
        { nullptr, 0.0, 1.0, 100, 1.0 },   // nothing said: as drawn today
        { "2", 0.0, 1.0, 100, 2.0 },       // GDK_SCALE
        { "2", 192.0, 1.0, 100, 2.0 },     // GDK_SCALE before Xft.dpi
        { "", 144.0, 1.0, 100, 1.5 },      // Xft.dpi
        { "0", 192.0, 1.0, 150, 3.0 },     // an unusable GDK_SCALE: Xft.dpi, times the UI size
        { nullptr, 0.0, 2.0, 100, 1.0 },   // JUCE's own display scale stands
        { nullptr, 192.0, 2.0, 125, 1.25 },// ... and is not applied twice
        { nullptr, 0.0, 1.0, 300, 2.0 },   // the UI size ends at 200 %
        { "9", 0.0, 1.0, 200, 4.0 },       // the whole ends at 4
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.gdkScale != nullptr ? c.gdkScale : "unset") << ", " << c.xftDpi << " dpi, JUCE "
                                         << c.juceScale << ", " << c.percent << " %");
        EXPECT_DOUBLE_EQ (UiScale::globalFactor (UiScale::desktopScale (c.gdkScale, c.xftDpi), c.juceScale, c.percent), c.factor);
    }
}
