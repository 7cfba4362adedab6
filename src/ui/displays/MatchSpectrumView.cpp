/*
 * Draws up to three long-term spectra and a correction curve over one frequency axis and one dB
 * scale. The setters store what they are given and ask for a repaint, and painting places points
 * through xOf() and yOf(). drawSpectrum() centres each spectrum on its own mean, so only the
 * shapes are compared. The correction is drawn as it is, with its 0 dB on the middle line.
 */
#include "ui/displays/MatchSpectrumView.h"

#include <cmath>

namespace
{
// Both xOf() and the inverse mapping in paint() use these ends, so the curve and the spectra stay
// aligned.
constexpr double lowestHz = 20.0, highestHz = 20000.0;
}

const juce::Colour MatchSpectrumView::sourceColour (0xff2288ff);
const juce::Colour MatchSpectrumView::masterColour (0xffff4444);
const juce::Colour MatchSpectrumView::referenceColour (0xff91bf16);
const juce::Colour MatchSpectrumView::curveColour (0xffffffff);

MatchSpectrumView::MatchSpectrumView()
{
    setTooltip ("Spectra without their overall level: track (blue), master (red), reference (green); the correction in white. Click to close");
}

void MatchSpectrumView::setCorrection (const DSP::MatchCurve& curve)
{
    correction = curve;
    repaint();
}

void MatchSpectrumView::setSpectra (std::optional<DSP::LongTermSpectrum> s, std::optional<DSP::LongTermSpectrum> m,
                                    std::optional<DSP::LongTermSpectrum> r, const DSP::MatchCurve& c)
{
    source = std::move (s);
    master = std::move (m);
    reference = std::move (r);
    correction = c;
    repaint();
}

void MatchSpectrumView::clear()
{
    source.reset();
    master.reset();
    reference.reset();
    correction = {};
    repaint();
}

bool MatchSpectrumView::hasData() const noexcept
{
    // An engaged but empty spectrum counts as missing, by the same test that paint() makes before
    // drawing one.
    const auto drawn = [] (const std::optional<DSP::LongTermSpectrum>& s) { return s.has_value() && ! s->empty(); };
    return drawn (source) || drawn (master) || drawn (reference) || correction.active();
}

float MatchSpectrumView::xOf (double hz) const noexcept
{
    // Equal ratios take equal widths: 20 Hz gives 0, 200 Hz a third of the width and 20 kHz all of
    // it. The limit comes before the logarithm, so 0 Hz lands on the left edge.
    const double t = std::log (juce::jlimit (lowestHz, highestHz, hz) / lowestHz) / std::log (highestHz / lowestHz);
    return (float) (t * getWidth());
}

float MatchSpectrumView::yOf (float db) const noexcept
{
    // Levels beyond the range stick to the edge. +15 dB gives t = 45 / 60 = 0.75, a quarter of the
    // way down.
    const float t = (juce::jlimit (-rangeDb, rangeDb, db) + rangeDb) / (2.0f * rangeDb);
    return (1.0f - t) * (float) (getHeight() - 1);
}

void MatchSpectrumView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff16181c));
    // 0 dB and the decades, faint.
    g.setColour (juce::Colour (0x30ffffff));
    g.drawHorizontalLine ((int) yOf (0.0f), 0.0f, (float) getWidth());
    for (const double hz : { 100.0, 1000.0, 10000.0 })
        g.drawVerticalLine ((int) xOf (hz), 0.0f, (float) getHeight());

    if (! hasData())
        return;
    // The pairs hold pointers, so no spectrum is copied. Later entries cover earlier ones, and the
    // correction goes on top.
    for (const auto& [spectrum, colour] : { std::pair { &source, sourceColour }, std::pair { &master, masterColour },
                                            std::pair { &reference, referenceColour } })
        if (spectrum->has_value() && ! (*spectrum)->empty())
            drawSpectrum (g, **spectrum, colour);

    if (correction.active())
    {
        juce::Path path;
        for (int x = 0; x <= getWidth(); ++x)
        {
            // Inverse of xOf(): the middle of the width gives about 632 Hz. The lower bound of 1
            // keeps a zero width from dividing by zero.
            const double hz = lowestHz * std::pow (highestHz / lowestHz, (double) x / std::max (1, getWidth()));
            const float y = yOf ((float) correction.gainDbAt (hz));
            if (x == 0)
                path.startNewSubPath ((float) x, y);
            else
                path.lineTo ((float) x, y);
        }
        g.setColour (curveColour);
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }
}

void MatchSpectrumView::drawSpectrum (juce::Graphics& g, const DSP::LongTermSpectrum& spectrum, juce::Colour colour) const
{
    // The overall level out: each spectrum about its own mean over the bands it measured.
    double sum = 0.0;
    int counted = 0;
    for (int k = 0; k < DSP::LongTermSpectrum::numBands; ++k)
        if (spectrum.measured (k))
        {
            sum += spectrum.totalDb (k);
            ++counted;
        }
    // Without a measured band there is no mean to divide out.
    if (counted == 0)
        return;
    // Bands at -40, -50 and -60 dB have the mean -50 and are drawn at +10, 0 and -10.
    const float mean = (float) (sum / counted);

    juce::Path path;
    bool started = false;
    for (int k = 0; k < DSP::LongTermSpectrum::numBands; ++k)
    {
        if (! spectrum.measured (k))
        {
            // Breaks the line, so a band without a measurement shows as a gap and is not bridged.
            started = false;
            continue;
        }
        const float x = xOf (DSP::LongTermSpectrum::bandCentreHz (k)), y = yOf (spectrum.totalDb (k) - mean);
        if (! started)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
        started = true;
    }
    g.setColour (colour.withAlpha (0.85f));
    g.strokePath (path, juce::PathStrokeType (1.5f));
}
