/*
 * Builds the logo drawable once and shows it as a child at 0.3 scale, or stays empty if there is
 * none.
 */
#include "ui/widgets/TamberloIcon.h"

#include "ui/widgets/LogoArtwork.h"

TamberloIcon::TamberloIcon()
{
    setBounds (0, 0, 400, 400);
    logo = createLogoDrawable (logoWithRing);
    if (logo != nullptr)
    {
        logo->setTransform (juce::AffineTransform::scale (0.3f, 0.3f));
        addAndMakeVisible (logo.get());
    }
}

TamberloIcon::~TamberloIcon() = default;
