/*
 * Renders both instruction overlays to an image and checks that their text is centred, wide enough
 * to be real text and of the expected translucent blue.
 */
#include "ui/UiTestSupport.h"
#include "ui/dialogs/InstructionOverlayComponent.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

TEST (InstructionOverlays, DrawTheirTextCentredInTranslucentBlue)
{
    // The two overlays are different classes, so factories returning the common base let one loop
    // test both.
    const std::function<std::unique_ptr<juce::Component>()> makers[] = {
        [] { return std::make_unique<InstructionOverlayComponent> ("Drag and Drop source audio file here or click browse!"); },
        [] { return std::make_unique<ProcessInstructionOverlay> ("Highlight and process or process the entire track!"); },
    };

    for (const auto& make : makers)
    {
        auto overlay = make();
        overlay->setSize (866, 120);
        const auto image = uitest::snapshot (*overlay);
        const auto ink = uitest::inkBounds (image, overlay->getLocalBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; });
        ASSERT_FALSE (ink.isEmpty());
        // The middle of 866 x 120 is (433, 60); three pixels allow for uneven glyph shapes.
        EXPECT_NEAR (ink.getCentreX(), 433, 3);
        EXPECT_NEAR (ink.getCentreY(), 60, 3);
        EXPECT_GT (ink.getWidth(), 200);

        // Glyph edges are antialiased and fainter than the text colour, so the most opaque pixel
        // is the one that shows the colour as it was set.
        int strongest = 0;
        juce::Colour colour;
        for (int y = ink.getY(); y < ink.getBottom(); ++y)
            for (int x = ink.getX(); x < ink.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > strongest)
                {
                    strongest = image.getPixelAt (x, y).getAlpha();
                    colour = image.getPixelAt (x, y);
                }
        EXPECT_NEAR (strongest, 0x88, 2);
        EXPECT_NEAR (colour.getBlue(), 0xdd, 3);
        EXPECT_NEAR (colour.getRed(), 0xbb, 3);
    }
}
