/*
 * Turns stereo samples into a spectrum outline and renders the grid behind it. pushSamples fills a
 * ring and copies its latest 2048 samples into fftData; computeSpectrum later analyses that copy
 * in place. The snapshotReady flag hands fftData back and forth: the audio thread sets it once the
 * copy is complete, the message thread clears it after its last read, so no lock is needed. The
 * background has the size of the component, so it must be rebuilt after each resize.
 */
#include "ui/displays/AudioGraph.h"

#include <cmath>

namespace Components::Modules
{

AudioGraph::AudioGraph (VxComponent* ownerToReportTo)
    : VxComponent (ownerToReportTo)
{
    // The logarithms are cached here, so a later change to minFrequency or maxFrequency has no
    // effect on the axis until they are worked out again.
    logMax = std::log (maxFrequency);
    logMin = std::log (minFrequency);
    logRange = logMax - logMin;
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) fftSize,
                                                              juce::dsp::WindowingFunction<float>::hann, true);
}

void AudioGraph::pushSamples (const float* left, const float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const int written = writeIndex;
        sampleRing[(size_t) written] = (right[i] + left[i]) * 0.5f;
        // The mask wraps the index because the ring size is a power of two: 4095 + 1 = 4096, and
        // 4096 & 4095 = 0.
        writeIndex = (written + 1) & ringMask;

        // Indices 0 and 2048 lie half a ring apart. If the last snapshot is still pending, this
        // one is skipped and the next chance comes 2048 samples later.
        if ((written == 0 || written == fftSize) && ! snapshotReady.load (std::memory_order_acquire))
            takeSnapshot();
    }
}

void AudioGraph::takeSnapshot() noexcept
{
    // The sample just written is the newest: the 2048 samples ending with it, oldest first.
    const int oldest = writeIndex - fftSize;
    // A negative start wraps too: after a write at index 0, oldest is 1 - 2048 = -2047, which the
    // mask turns into 2049, so the copy runs from 2049 to 4095 and ends with 0.
    for (int k = 0; k < fftSize; ++k)
        fftData[(size_t) k] = sampleRing[(size_t) ((oldest + k) & ringMask)];
    // The transform works in place on twice the FFT size, and the last analysis may have left
    // values in the upper half.
    std::fill (fftData.begin() + fftSize, fftData.end(), 0.0f);
    snapshotReady.store (true, std::memory_order_release);
}

double AudioGraph::xForFrequency (double frequency, double width) const
{
    // Equal ratios take equal widths: 20 Hz to 20 kHz is three decades, so at width 900 a
    // frequency of 200 Hz lands at 300.
    return (std::log (frequency) - logMin) / logRange * width;
}

void AudioGraph::computeSpectrum (float width, float height)
{
    if (! snapshotReady.load (std::memory_order_acquire))
        return;

    juce::FloatVectorOperations::multiply (fftData.data(), window.data(), fftSize);
    fft.performFrequencyOnlyForwardTransform (fftData.data());
    juce::FloatVectorOperations::multiply (fftData.data(), 0.05f, (int) fftData.size());

    const double W = width;
    const double H = height;
    const double fs = sampleRateForAxis.load();
    // Whole pixels per decibel, cut down as in buildBackground, so that the curve and the grid
    // lines agree: a height of 239 gives 5.
    const double D = (double) ((int) height / 40);

    spectrumPath.clear();
    spectrumPath.startNewSubPath (0.0f, (float) H);
    // Starts at 1 because the index is a divisor below.
    for (int i = 1; i < fftSize; ++i)
    {
        // The floor of 0.001 keeps log10 away from zero and limits this term to -60 dB.
        const float e = juce::jmax (juce::jmin (fftData[(size_t) i] * 0.2f, 1.0f), 0.001f);
        const double binSpacing = fs / i;
        // The second term raises the level by 3.5 dB for each doubling of i.
        double level = 20.0 * std::log10 (e) - 3.5 * std::log2 (binSpacing / 1200.0);
        // At height 200, level 0 lands on y 0 and -45 on y 225, below the bottom edge, so the
        // quietest bins drop out of sight.
        level = juce::jlimit (-45.0, 0.0, level);
        const auto x = (float) (W - (std::log (binSpacing * 0.5) - logMin) / logRange * W);
        const auto y = (float) (H - (level + 40.0) * D);
        spectrumPath.lineTo (x, y);
    }
    spectrumPath.lineTo ((float) W, (float) H);
    spectrumPath.lineTo (0.0f, (float) H);
    spectrumPath.closeSubPath();
    pathReady = true;
    snapshotReady.store (false, std::memory_order_release);
}

void AudioGraph::buildBackground()
{
    backgroundReady = false;
    const int W = getWidth();
    const int H = getHeight();
    if (W <= 0 || H <= 0)
    {
        background = {};
        return;
    }

    background = juce::Image (juce::Image::RGB, W, H, true);
    juce::Graphics g (background);
    const int D = H / 40;

    for (size_t k = 0; k < gridFrequencies.size(); ++k)
    {
        const int x = juce::roundToInt (xForFrequency (gridFrequencies[k], W));
        g.setFont (11.0f);
        g.setColour (juce::Colour (0xff787878));
        g.drawText (frequencyLabels[k], x + 4, 4, 50, 14, juce::Justification::topLeft, true);
        g.setColour (juce::Colour (0xff464646));
        g.drawLine ((float) x, 0.0f, (float) x, (float) H);
    }

    // Each level's label sits just under its line and inside the image; a label that would
    // touch the one above it is left out (the lines stay), so none is cut off or overlaps.
    g.setFont (levelLabelHeight);
    int freeFrom = 0;
    for (size_t k = 0; k < gridLevels.size(); ++k)
    {
        const int y = juce::roundToInt (H - D * (gridLevels[k] + 40.0));
        g.setColour (juce::Colour (gridLevels[k] == 0.0 ? 0xff788296 : 0xff464646));
        g.drawLine (0.0f, (float) y, (float) W, (float) y);
        const int top = y + 1;
        // At height 120 a decibel takes 3 pixels: the 0 dB label starts at 1 and blocks up to 11,
        // so the -3 dB label at 10 is dropped and the -6 dB label at 19 is drawn.
        if (y < 0 || top + levelLabelHeight > H || top < freeFrom)
            continue;
        g.setColour (juce::Colour (0xff787878));
        g.drawText (levelLabels[k], 2, top, 50, levelLabelHeight, juce::Justification::topLeft, false);
        freeFrom = top + levelLabelHeight + 1;
    }

    backgroundReady = true;
}

} // namespace Components::Modules
