#include "processor/ProcessorTypeI.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace processortest;

// The tone knobs and the low cut heard through both chains: a quiet chord with one tone in the
// middle of every band goes through the chain, and each tone's level (against the 600 Hz tone,
// whose band is never gained) must match what the knobs' decibels give through the chain's own
// crossover filters after the low cut (a fourth-order Butterworth high-pass at the knob's
// frequency). A band gain on the wrong band, a wrong split, a wrong knob formula or a low cut
// in the wrong place moves a tone by decibels; the tolerance is 0.3 dB.
namespace
{
constexpr double rate = 48000.0;
constexpr int length = 72000;
constexpr int analysisStart = 12000;
constexpr int analysisLength = 48000; // one second: every whole-hertz tone fits whole cycles
constexpr float toneAmplitude = 0.01f;
constexpr double referenceHz = 600.0;

struct Knobs
{
    float lowCut, lowGain, bodyGain, clarity, brightness;
};

// A band: the low-pass at its lower split is taken from the next one up, or from the dry
// signal for the last band. The first band reaches down to 0 Hz: the low cut is not the
// equaliser's.
struct Band
{
    double lowerSplitHz;
    double gainDb;
    double toneHz;
};

// The knob decibels as the controls define them; the two chains differ above 8 kHz.
std::vector<Band> bandsFor (const Knobs& k, bool realtime)
{
    const double L = (k.lowGain - 0.5) * 12.0, B = (k.bodyGain - 0.5) * 8.0, C = (k.clarity - 0.5) * 4.0,
                 T = (k.brightness - 0.5) * 8.0;
    std::vector<Band> bands { { 0.0, L, 45.0 },        { 100.0, -L / 3.0, 134.0 }, { 180.0, B, 255.0 },
                              { 360.0, 0.0, 600.0 },   { 1000.0, C, 1342.0 },     { 1800.0, -C, 2121.0 },
                              { 2500.0, C / 2.5, 3162.0 }, { 4000.0, 0.0, 4472.0 }, { 5000.0, 0.3 * T, 5701.0 },
                              { 6500.0, 0.6 * T, 7211.0 } };
    if (realtime)
    {
        bands.push_back ({ 8000.0, 0.7 * T, 9798.0 });
        bands.push_back ({ 12000.0, 0.0, 15000.0 });
    }
    else
    {
        bands.push_back ({ 8000.0, 0.6 * T, 9798.0 });
    }
    return bands;
}

std::complex<double> lowPassResponse (int taps, double splitHz, double hz)
{
    DSP::FIRFilter<float> filter;
    filter.designLowPass (taps, rate, splitHz);
    std::complex<double> sum;
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    for (int l = 0; l < taps; ++l)
        sum += (double) filter.coefficients[(size_t) l] * std::polar (1.0, -w * (taps - 1 - l));
    return sum;
}

// The low cut's magnitude at hz: the Butterworth response of order 4, its frequency axis
// warped as the bilinear transform warps it.
double lowCutGain (double cornerHz, double hz)
{
    const double pi = juce::MathConstants<double>::pi;
    const double ratio = std::tan (pi * cornerHz / rate) / std::tan (pi * hz / rate);
    return 1.0 / std::sqrt (1.0 + std::pow (ratio, 8.0));
}

// Level in dB at hz of the band sum: each band the difference of two low-passes, the last one
// the dry signal (delayed by half the filter) minus the top low-pass; all after the low cut.
double predictedDb (const std::vector<Band>& bands, int taps, double lowCutHz, double hz)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    std::complex<double> total;
    for (size_t b = 0; b < bands.size(); ++b)
    {
        const auto upper = b + 1 < bands.size() ? lowPassResponse (taps, bands[b + 1].lowerSplitHz, hz)
                                                : std::polar (1.0, -w * (taps / 2));
        const auto lower = lowPassResponse (taps, bands[b].lowerSplitHz, hz);
        total += std::pow (10.0, bands[b].gainDb / 20.0) * (upper - lower);
    }
    return 20.0 * std::log10 (std::abs (total) * lowCutGain (lowCutHz, hz));
}

double measuredDb (const float* x, double hz)
{
    std::complex<double> sum;
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    for (int i = analysisStart; i < analysisStart + analysisLength; ++i)
        sum += (double) x[i] * std::polar (1.0, -w * i);
    return 20.0 * std::log10 (2.0 * std::abs (sum) / analysisLength);
}

juce::AudioBuffer<float> chord (const std::vector<Band>& bands)
{
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    for (const auto& band : bands)
        for (int i = 0; i < length; ++i)
        {
            const float v = toneAmplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * band.toneHz * i / rate);
            buffer.addSample (0, i, v);
            buffer.addSample (1, i, v);
        }
    return buffer;
}

std::array<float, numControlSlots> controlsFor (const Knobs& k, float quality)
{
    auto values = neutralControls(); // no loudness gain, no side high-pass
    values[lowCutSlot] = k.lowCut;
    values[lowGainSlot] = k.lowGain;
    values[bodyGainSlot] = k.bodyGain;
    values[claritySlot] = k.clarity;
    values[brightnessSlot] = k.brightness;
    values[qualitySlot] = quality;
    return values;
}

juce::AudioBuffer<float> throughRealtimeChain (juce::AudioBuffer<float> buffer)
{
    ProcessorTypeI p;
    p.nearPeakLevel = 1.0f;
    p.normaliseGain = 1.0f;
    p.prepareToPlay (rate);
    for (int offset = 0; offset < length; offset += 512)
    {
        float* channels[2] = { buffer.getWritePointer (0, offset), buffer.getWritePointer (1, offset) };
        p.processBlock (nullptr, 0, channels, 2, std::min (512, length - offset));
    }
    return buffer;
}

juce::AudioBuffer<float> throughOfflineChain (juce::AudioBuffer<float> buffer)
{
    ProcessorTypeI p;
    p.numChannels = 2;
    p.numSamples = length;
    p.sourceSampleRate = rate;
    p.processedSampleRate = 0.0; // the source's rate
    p.nearPeakLevel = 1.0f;
    p.normaliseGain = 1.0f;
    p.sourceBuffer = std::make_shared<juce::AudioBuffer<float>> (std::move (buffer));
    p.process();
    return *p.processedBuffer;
}

void expectResponse (const juce::AudioBuffer<float>& out, const std::vector<Band>& bands, int taps, const Knobs& k)
{
    const double lowCutHz = std::max (5.0, k.lowCut * 60.0); // the knob's frequency, down to its floor
    const double measuredReference = measuredDb (out.getReadPointer (0), referenceHz);
    const double predictedReference = predictedDb (bands, taps, lowCutHz, referenceHz);
    for (const auto& band : bands)
    {
        const double measured = measuredDb (out.getReadPointer (0), band.toneHz) - measuredReference;
        const double predicted = predictedDb (bands, taps, lowCutHz, band.toneHz) - predictedReference;
        EXPECT_NEAR (measured, predicted, 0.3) << band.toneHz << " Hz, knob " << band.gainDb << " dB";
    }
}
}

TEST (EqResponse, BothChainsAtTheBandCentres)
{
    // The 45 Hz tone lies 10.4 dB down a 60 Hz cut, 4.3 dB down a 48 Hz one.
    const Knobs settings[] = {
        { 1.0f, 1.0f, 0.0f, 1.0f, 1.0f },   // every knob at an end, neighbours far apart
        { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },   // the other ends
        { 0.8f, 0.8f, 0.3f, 0.65f, 0.15f }, // in between
    };
    for (const auto& knobs : settings)
    {
        SCOPED_TRACE (testing::Message() << "knobs " << knobs.lowCut << " " << knobs.lowGain << " " << knobs.bodyGain << " "
                                         << knobs.clarity << " " << knobs.brightness);
        {
            SCOPED_TRACE ("realtime");
            ControlTableScope controls (controlsFor (knobs, 1.0f));
            const auto bands = bandsFor (knobs, true);
            expectResponse (throughRealtimeChain (chord (bands)), bands, 512, knobs);
        }
        for (const auto& [quality, taps] : { std::pair { 1.0f, 1024 }, std::pair { 0.5f, 256 } })
        {
            SCOPED_TRACE (testing::Message() << "offline, " << taps << " taps");
            ControlTableScope controls (controlsFor (knobs, quality));
            const auto bands = bandsFor (knobs, false);
            expectResponse (throughOfflineChain (chord (bands)), bands, taps, knobs);
        }
    }
}
