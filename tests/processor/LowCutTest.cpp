#include "processor/ProcessorTypeI.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

using namespace processortest;

// LOW FREQ CUT as heard in a master and on playback: with the tone knobs neutral and no drive
// or compression, a quiet chord of test tones and a 1 kHz reference goes through every
// evaluation of the chain (the offline run at every quality, its per-sample reference, the
// live chain and its per-sample reference), and each tone's level against 1 kHz must meet the
// knob's promise: 1.5 to 6.5 dB down at the knob's frequency, at least 12 dB down an octave
// below, within 1 dB an octave above; at the knob's floor 20 Hz within 1 dB and DC gone.
namespace
{
constexpr double rate = 48000.0;
constexpr int settle = 48000;         // one second: the slowest corner's ringing has died away
constexpr int analysisLength = 96000; // two seconds: every tone on a half hertz fits whole cycles
constexpr int length = settle + analysisLength + 6000; // room for the chain's delay
constexpr float toneAmplitude = 0.01f;                 // far under every threshold: the chain is linear
constexpr double referenceHz = 1000.0;

struct Evaluation
{
    const char* name;
    bool live, reference;
    float quality;
};

const Evaluation evaluations[] = {
    { "offline, 64 taps", false, false, 0.0f },     { "offline, 256 taps", false, false, 0.5f },
    { "offline, 512 taps", false, false, 0.8f },    { "offline, 1024 taps", false, false, 1.0f },
    { "offline, 2048 taps", false, false, 1.25f },  { "offline reference, 256 taps", false, true, 0.5f },
    { "live", true, false, 0.8f },                  { "live reference", true, true, 0.8f },
};

std::array<float, numControlSlots> controlsFor (float lowCut, float quality)
{
    auto values = neutralControls(); // tone knobs at 0.5, no loudness, no compression, no side high-pass
    values[lowCutSlot] = lowCut;
    values[qualitySlot] = quality;
    return values;
}

juce::AudioBuffer<float> signal (const std::vector<double>& tonesHz, float offset)
{
    juce::AudioBuffer<float> buffer (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            double v = offset;
            for (double hz : tonesHz)
                v += toneAmplitude * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + c);
            buffer.setSample (c, i, (float) v);
        }
    return buffer;
}

juce::AudioBuffer<float> render (const Evaluation& e, float lowCut, juce::AudioBuffer<float> buffer, float loudness = 0.0f)
{
    auto values = controlsFor (lowCut, e.quality);
    values[loudnessSlot] = loudness;
    ControlTableScope controls (values);
    ProcessorTypeI p;
    p.referenceEvaluation = e.reference;
    p.nearPeakLevel = 1.0f;
    p.normaliseGain = 1.0f;
    if (e.live)
    {
        p.prepareToPlay (rate);
        for (int offset = 0; offset < length; offset += 512)
        {
            float* channels[2] = { buffer.getWritePointer (0, offset), buffer.getWritePointer (1, offset) };
            p.processBlock (nullptr, 0, channels, 2, std::min (512, length - offset));
        }
        return buffer;
    }
    p.numChannels = 2;
    p.numSamples = length;
    p.sourceSampleRate = rate;
    p.processedSampleRate = 0.0;
    p.sourceBuffer = std::make_shared<juce::AudioBuffer<float>> (std::move (buffer));
    p.process();
    return *p.processedBuffer;
}

// Complex amplitude at hz over the analysis window (hz 0: the mean).
std::complex<double> amplitude (const float* x, double hz)
{
    std::complex<double> sum;
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    for (int i = settle; i < settle + analysisLength; ++i)
        sum += (double) x[i] * std::polar (1.0, -w * i);
    return sum * (hz > 0.0 ? 2.0 : 1.0) / (double) analysisLength;
}

double levelDb (const juce::AudioBuffer<float>& out, int channel, double hz)
{
    return 20.0 * std::log10 (std::abs (amplitude (out.getReadPointer (channel), hz)));
}
}

TEST (LowCut, ToneTableAtEveryQualityOfflineAndLive)
{
    struct Tone
    {
        double hz;
        double minDb, maxDb; // against the 1 kHz tone
    };
    struct Row
    {
        float knob;
        std::vector<Tone> tones;
    };
    // The knob's frequency is knob * 60 Hz, down to its floor of 5 Hz.
    auto promise = [] (double knobHz) {
        return std::vector<Tone> { { knobHz / 2.0, -200.0, -12.0 }, { knobHz, -6.5, -1.5 }, { 2.0 * knobHz, -1.0, 1.0 } };
    };
    std::vector<Row> rows { { 0.0f, promise (5.0) }, { 0.25f, promise (15.0) }, { 0.5f, promise (30.0) },
                            { 0.8f, promise (48.0) }, { 1.0f, promise (60.0) } };
    rows[0].tones.push_back ({ 20.0, -1.0, 1.0 });

    for (const auto& row : rows)
    {
        std::vector<double> tonesHz { referenceHz };
        for (const auto& tone : row.tones)
            tonesHz.push_back (tone.hz);
        const auto source = signal (tonesHz, 0.0f);

        // Level of each tone per evaluation, to compare them with one another.
        std::vector<std::vector<double>> levels;
        for (const auto& e : evaluations)
        {
            SCOPED_TRACE (testing::Message() << "knob " << row.knob << ", " << e.name);
            const auto out = render (e, row.knob, source);
            std::vector<double> rowLevels;
            for (const auto& tone : row.tones)
            {
                for (int c = 0; c < 2; ++c)
                {
                    const double db = levelDb (out, c, tone.hz) - levelDb (out, c, referenceHz);
                    EXPECT_GE (db, tone.minDb) << tone.hz << " Hz, channel " << c;
                    EXPECT_LE (db, tone.maxDb) << tone.hz << " Hz, channel " << c;
                }
                rowLevels.push_back (levelDb (out, 0, tone.hz) - levelDb (out, 0, referenceHz));
            }
            levels.push_back (rowLevels);
        }

        // The same cut whatever the quality, offline or live.
        for (size_t t = 0; t < row.tones.size(); ++t)
            for (size_t e = 1; e < levels.size(); ++e)
                EXPECT_NEAR (levels[e][t], levels[0][t], 0.1)
                    << "knob " << row.knob << ", " << row.tones[t].hz << " Hz: " << evaluations[e].name << " against "
                    << evaluations[0].name;
    }
}

// An offset ten times the music's level (20 dB over the 1 kHz tone) comes out at least 60 dB
// under the tone, at the floor and above it, in every evaluation.
TEST (LowCut, DcInNoDcOut)
{
    const auto source = signal ({ 41.0, 220.0, referenceHz, 3300.0 }, 0.1f);
    for (float knob : { 0.0f, 0.5f })
        for (const auto& e : evaluations)
        {
            SCOPED_TRACE (testing::Message() << "knob " << knob << ", " << e.name);
            const auto out = render (e, knob, source);
            for (int c = 0; c < 2; ++c)
            {
                const double dc = std::abs (amplitude (out.getReadPointer (c), 0.0));
                const double tone = std::abs (amplitude (out.getReadPointer (c), referenceHz));
                ASSERT_GT (tone, 0.0);
                EXPECT_LT (20.0 * std::log10 (dc / tone + 1.0e-30), -60.0) << "channel " << c;
            }
        }
}

// Limiters driven hard shape a lopsided wave unevenly and so make DC of their own; the master and
// the live output still carry none.
TEST (LowCut, DrivenLimitersLeaveNoDc)
{
    // A tone with its second harmonic in phase: peaks on one side twice those on the other.
    juce::AudioBuffer<float> source (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double t = 2.0 * juce::MathConstants<double>::pi * 110.0 * i / rate;
            source.setSample (c, i, (float) (0.45 * std::sin (t) - 0.45 * std::cos (2.0 * t)));
        }
    for (const auto& e : evaluations)
    {
        SCOPED_TRACE (e.name);
        const auto out = render (e, 0.0f, source, 1.0f);
        for (int c = 0; c < 2; ++c)
        {
            const double dc = std::abs (amplitude (out.getReadPointer (c), 0.0));
            const double tone = std::abs (amplitude (out.getReadPointer (c), 110.0));
            ASSERT_GT (tone, 0.0);
            EXPECT_LT (20.0 * std::log10 (dc / tone + 1.0e-30), -60.0) << "channel " << c;
        }
    }
}
