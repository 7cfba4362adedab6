/*
 * Shows four loudness figures as text and three of them as a history that scrolls to the left.
 * publish() stores the values and raises a counter; the timer polls that counter and moves the
 * history on by one column per counted publication. paint() reads the same atomics for the text
 * and lays the history image over it. A reset or a resize sets the values to the no-value mark and
 * starts an empty image.
 */
#include "ui/displays/MeteringDisplay.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace Components::Modules
{

MeteringDisplay::MeteringDisplay (VxComponent* ownerToReportTo)
    : VxComponent (ownerToReportTo)
{
    resetButton.caption = "RESET";
    addAndMakeVisible (resetButton);
    resetValuesAndHistory();
    // About 30 polls a second, started once the history image exists.
    startTimer (33);
}

MeteringDisplay::~MeteringDisplay()
{
    // Ends the callbacks while the members they use still exist.
    stopTimer();
}

void MeteringDisplay::publish (float range, float rms, float lufs, float integrated) noexcept
{
    rangeValue.store (range);
    rmsValue.store (rms);
    lufsValue.store (lufs);
    integratedValue.store (integrated);
    // Raised after the stores, so a timer that sees the new count also sees values at least as
    // new.
    pendingUpdates.fetch_add (1);
}

void MeteringDisplay::resetValuesAndHistory()
{
    {
        UpdateGuard::Scoped guard (updateLock);
        rangeValue = noValue;
        rmsValue = noValue;
        lufsValue = noValue;
        integratedValue = noValue;
    }
    {
        UpdateGuard::Scoped guard (updateLock);
        // The component has no size yet when the constructor calls this, so the floor of 100 gives
        // a usable image. It starts transparent and lets the black background through.
        historyImage = juce::Image (juce::Image::ARGB, juce::jmax (getWidth(), 100), juce::jmax (getHeight(), 100), true);
    }
}

void MeteringDisplay::resized()
{
    resetButton.setBounds (2, getHeight() - 20, 40, 18);
    resetValuesAndHistory();
}

void MeteringDisplay::childEvent (VxComponent* source, int, const void*)
{
    if (source != &resetButton)
        return;

    // Clears the display first, then tells the owner, which can reset the measurement behind these
    // values.
    resetValuesAndHistory();
    if (owner != nullptr)
        owner->childEvent (this, resetEventId, nullptr);
}

float MeteringDisplay::historyRow (float value, int height)
{
    // At height 130, a value of 0 gives row 30 and -36 gives row 120. The no-value mark falls just
    // past the last row, so it leaves no trace.
    return (float) (height - std::pow (10.0, value / 36.0) * height / 1.3);
}

void MeteringDisplay::timerCallback()
{
    if (pendingUpdates.load() <= 0)
        return;

    UpdateGuard::Scoped guard (updateLock);
    const int H = getHeight();
    const int imageWidth = historyImage.getWidth();
    const int imageHeight = historyImage.getHeight();
    const int X = imageWidth - 1;

    // Only the publications seen now: the feed keeps adding while this runs.
    for (int pending = pendingUpdates.load(); pending >= 1; --pending)
    {
        {
            juce::Image::BitmapData data (historyImage, juce::Image::BitmapData::readWrite);
            for (int y = 0; y < imageHeight; ++y)
            {
                auto* row = data.getLinePointer (y);
                // Moves the row one pixel to the left; source and target overlap, hence memmove.
                // The freed last pixel is then made transparent.
                std::memmove (row, row + data.pixelStride, (size_t) (X * data.pixelStride));
                std::memset (row + X * data.pixelStride, 0, (size_t) data.pixelStride);
            }

            const auto mark = [&] (float value, juce::Colour colour)
            {
                const float y = historyRow (value, H);
                // Two neighbouring rows make the trace two pixels thick: 41.6 marks rows 41 and
                // 42.
                for (const int row : { (int) y, (int) (y + 1.0f) })
                    if (row >= 0 && row < imageHeight)
                        data.setPixelColour (X, row, colour);
            };
            // Only the count is queued, not the values, so publications that waited together are
            // all marked with the latest values. Where traces meet, the later call covers the
            // earlier.
            mark (integratedValue.load(), integratedColour);
            mark (rmsValue.load(), rmsColour);
            mark (lufsValue.load(), lufsColour);
        }

        if (isVisible())
            repaint();
        // Counting down instead of storing 0 keeps publications that arrive during the loop for
        // the next tick.
        pendingUpdates.fetch_sub (1);
    }
}

juce::String MeteringDisplay::formatValue (float value)
{
    std::ostringstream text;
    // -14.236 becomes -14.24, while -14 stays "-14" because the stream adds no trailing zeros.
    text << std::round (value * 100.0) / 100.0;
    return text.str();
}

juce::String MeteringDisplay::readoutText (float value, const char* unit)
{
    if (! std::isfinite (value) || value <= noValue)
        return juce::String::fromUTF8 ("\xe2\x80\x94");  // em dash
    return formatValue (value) + " " + unit;
}

void MeteringDisplay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setOpacity (1.0f);
    g.setFont (11.0f);

    // Four equal columns with gaps of 4: a width of 420 gives columns of 100 starting at 4, 108,
    // 212 and 316.
    const float w4 = (getWidth() - 20) * 0.25f;
    const auto readout = [&] (juce::Colour colour, int x, const char* label, float value, const char* unit)
    {
        g.setColour (colour);
        g.drawText (juce::String (label) + readoutText (value, unit), x, 4, (int) w4, 12,
                    juce::Justification::centredLeft, true);
    };
    // EBU R128's names: momentary and short-term loudness, integrated loudness, loudness range.
    readout (rmsColour, 4, "M: ", rmsValue.load(), "LUFS");
    readout (lufsColour, (int) (w4 + 8), "S: ", lufsValue.load(), "LUFS");
    readout (integratedColour, (int) (2 * w4 + 12), "I: ", integratedValue.load(), "LUFS");
    readout (rangeColour, (int) (3 * w4 + 16), "LRA: ", rangeValue.load(), "LU");

    g.drawImage (historyImage, getLocalBounds().toFloat());
}

} // namespace Components::Modules
