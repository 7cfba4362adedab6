#include "ui/UiTestSupport.h"
#include "ui/displays/MatchSpectrumView.h"

#include <gtest/gtest.h>

namespace
{
// A spectrum whose bands rise by `slopeDb` each, mid and side alike.
DSP::LongTermSpectrum tilted (float slopeDb)
{
    DSP::LongTermSpectrum s;
    s.sampleRate = 44100.0;
    s.framesCounted = 100;
    for (int k = 0; k < DSP::LongTermSpectrum::numBands; ++k)
        s.midDb[(size_t) k] = s.sideDb[(size_t) k] = -30.0f + slopeDb * (float) (k - 15);
    return s;
}

// Pixels in a column range whose colour is near `colour` (the lines are drawn slightly translucent).
int inkOf (const juce::Image& image, juce::Colour colour, int fromX, int toX)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = fromX; x < toX; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) < 50 && std::abs (p.getGreen() - colour.getGreen()) < 50
                && std::abs (p.getBlue() - colour.getBlue()) < 50)
                ++n;
        }
    return n;
}
}

// Without data only the background and the faint grid are drawn; with it, each spectrum in its
// colour, and the correction where its level puts it, at the amount given.
TEST (MatchSpectrumView, DrawsNothingWithoutDataAndEachCurveWithIt)
{
    MatchSpectrumView view;
    view.setBounds (0, 0, 410, 120);
    EXPECT_FALSE (view.hasData());
    const auto empty = uitest::snapshot (view);
    for (const auto colour : { MatchSpectrumView::sourceColour, MatchSpectrumView::masterColour, MatchSpectrumView::referenceColour,
                               MatchSpectrumView::curveColour })
        EXPECT_EQ (inkOf (empty, colour, 0, 410), 0) << colour.toString();

    DSP::MatchCurve correction;
    correction.bandDb.fill (8.0f);
    correction.amount = 0.5f;
    view.setSpectra (tilted (-0.5f), std::nullopt, tilted (0.5f), correction);
    ASSERT_TRUE (view.hasData());
    const auto drawn = uitest::snapshot (view);
    EXPECT_GT (inkOf (drawn, MatchSpectrumView::sourceColour, 0, 410), 100);
    EXPECT_GT (inkOf (drawn, MatchSpectrumView::referenceColour, 0, 410), 100);
    EXPECT_EQ (inkOf (drawn, MatchSpectrumView::masterColour, 0, 410), 0) << "no master given";

    // The correction at 0.5 x 8 dB: a white line at the height of +4 dB, nowhere near 0 or +8.
    const int x = 200, y4 = (int) std::lround (view.yOf (4.0f));
    const auto white = [&] (int y) { return drawn.getPixelAt (x, y).getBrightness() > 0.9f; };
    EXPECT_TRUE (white (y4) || white (y4 - 1) || white (y4 + 1)) << "row " << y4;
    EXPECT_FALSE (white ((int) view.yOf (0.0f)));
    EXPECT_FALSE (white ((int) view.yOf (8.0f)));

    // Each about its own mean: toward the top the rising reference is over 0 dB, the falling source under.
    const auto meanRow = [&] (juce::Colour colour)
    {
        double sum = 0.0;
        int n = 0;
        for (int y = 0; y < drawn.getHeight(); ++y)
            for (int xx = 330; xx < 380; ++xx)
                if (inkOf (drawn.getClippedImage ({ xx, y, 1, 1 }), colour, 0, 1) > 0)
                {
                    sum += y;
                    ++n;
                }
        return n > 0 ? sum / n : -1.0;
    };
    const double zero = view.yOf (0.0f);
    EXPECT_LT (meanRow (MatchSpectrumView::referenceColour), zero - 5.0);
    EXPECT_GT (meanRow (MatchSpectrumView::sourceColour), zero + 5.0);

    view.clear();
    EXPECT_FALSE (view.hasData());
    EXPECT_EQ (inkOf (uitest::snapshot (view), MatchSpectrumView::referenceColour, 0, 410), 0);
}
