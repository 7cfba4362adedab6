/*
 * Checks the two logo drawings as SVG text and as rendered pixels, then the icon component that
 * shows the full logo. The text must declare a viewBox of 400 by 400, and the pixel test builds on
 * that: it draws into an image of the same size, so a sample's coordinates are viewBox units too.
 * Kind 2 must show the ring and kind 3 leave it out.
 */
#include "ui/UiTestSupport.h"
#include "ui/widgets/LogoArtwork.h"
#include "ui/widgets/TamberloIcon.h"

#include <gtest/gtest.h>

TEST (LogoArtwork, OnlyKindsTwoAndThreeExist)
{
    for (int kind : { -1, 0, 1, 4 })
        EXPECT_EQ (createLogoDrawable (kind), nullptr) << kind;
    EXPECT_NE (createLogoDrawable (2), nullptr);
    EXPECT_NE (createLogoDrawable (3), nullptr);
}

TEST (LogoArtwork, DocumentsAre400SquareWithTheirId)
{
    for (auto* text : { logoSvg, cubeSvg })
    {
        auto xml = juce::XmlDocument::parse (juce::String (text));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("id"), "Selected_Items");
        EXPECT_EQ (xml->getStringAttribute ("viewBox"), "0 0 400 400");
        EXPECT_EQ (xml->getStringAttribute ("width"), "400px");
    }
}

TEST (LogoArtwork, RingOnlyInTheFullLogo)
{
    struct Sample { int x, y; juce::uint32 logo, cube; };
    // Points in viewBox units: the ring at the top, the three faces, the gap between the sides.
    const Sample samples[] = {
        { 200, 15, 0xe2999999, 0 },
        { 200, 120, 0xffffffff, 0xffffffff },
        { 130, 250, 0xff999999, 0xff999999 },
        { 270, 250, 0xffcccccc, 0xffcccccc },
        { 200, 250, 0, 0 },
        { 200, 200, 0, 0 },
    };

    for (int kind : { 2, 3 })
    {
        auto drawable = createLogoDrawable (kind);
        juce::Image image (juce::Image::ARGB, 400, 400, true);
        {
            // The inner block ends the Graphics before any pixel is read, so a renderer that
            // finishes its work on destruction has done so.
            juce::Graphics g (image);
            drawable->draw (g, 1.0f);
        }
        for (const auto& s : samples)
        {
            const auto expected = kind == 2 ? s.logo : s.cube;
            const auto got = image.getPixelAt (s.x, s.y);
            if (expected == 0)
                EXPECT_EQ (got.getAlpha(), 0) << kind << " at " << s.x << "," << s.y;
            else
                EXPECT_NEAR ((double) got.getARGB(), (double) expected, (double) 0x01000000) << kind << " at " << s.x << "," << s.y;
        }
    }
}

TEST (TamberloIcon, ShowsTheLogoAt120PixelsInTheCorner)
{
    TamberloIcon icon;
    EXPECT_EQ (icon.getBounds(), juce::Rectangle<int> (0, 0, 400, 400));
    const auto image = uitest::snapshot (icon);
    const auto ink = uitest::inkBounds (image, icon.getLocalBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; });
    EXPECT_EQ (ink, juce::Rectangle<int> (3, 3, 114, 114));
    // 400 viewBox units shown on 120 pixels give a factor of 0.3, so the top face sampled at (200,
    // 120) above lands on (60, 36).
    EXPECT_EQ (uitest::argb (image, 60, 36), 0xffffffffu);   // top face
}
