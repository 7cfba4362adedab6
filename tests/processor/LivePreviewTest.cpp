#include "dsp/TruePeakDetector.h"
#include "engine/EngineTestSupport.h"
#include "processor/LivePreview.h"
#include "processor/ProcessorTestSupport.h"
#include "support/OctaveBands.h"
#include "processor/ProcessorTypeI.h"

#include "support/ReferenceMeter.h"
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace processortest;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

double toDb (double gain) { return 20.0 * std::log10 (gain); }

enum class Kind { music, sweep, square, nearNyquist };

// Short test signals that a mastering chain drives into its ceiling.
juce::AudioBuffer<float> makeSignal (Kind kind, double rate, double seconds, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> noise (0.0, 1.0);
    const int n = (int) (rate * seconds);
    juce::AudioBuffer<float> b (2, n);
    double phase = 0.0;
    // Drum hits are noise with their top octaves damped, as in recordings.
    const double damping = std::exp (-2.0 * pi * 4000.0 / rate);
    double hitLeft = 0.0, hitRight = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double fade = std::min (1.0, std::min (t, seconds - t) / 0.01);
        double l = 0.0, r = 0.0;
        switch (kind)
        {
            case Kind::music:
            {
                const double hit = std::exp (-std::fmod (t, 0.25) / 0.04);
                const double chord = 0.3 * std::sin (2 * pi * 110 * t) + 0.15 * std::sin (2 * pi * 277.2 * t) + 0.1 * std::sin (2 * pi * 3520 * t);
                hitLeft = damping * hitLeft + (1.0 - damping) * noise (random);
                hitRight = damping * hitRight + (1.0 - damping) * noise (random);
                l = chord + 2.0 * hit * hitLeft;
                r = chord + 2.0 * hit * hitRight;
                break;
            }
            case Kind::sweep:
                phase += 2 * pi * 20.0 * std::pow (0.45 * rate / 20.0, t / seconds) / rate;
                l = r = 0.5 * std::sin (phase);
                break;
            case Kind::square:
                l = r = std::fmod (t * 441.0, 1.0) < 0.5 ? 0.4 : -0.4;
                break;
            case Kind::nearNyquist:
                l = r = 0.5 * std::sin (2 * pi * 0.45 * i + 0.3);
                break;
        }
        b.setSample (0, i, (float) (fade * l));
        b.setSample (1, i, (float) (fade * r));
    }
    return b;
}

std::shared_ptr<ProcessorTypeI> loaded (juce::AudioBuffer<float> source, double rate)
{
    auto p = loadedWith<ProcessorTypeI> (std::move (source), rate);
    p->processedSampleRate = 0.0;
    return p;
}

struct Reference
{
    double truePeakDb, integratedLufs;
};

// libebur128's reading of a stereo buffer: true peak of the louder channel, integrated loudness.
Reference reference (const juce::AudioBuffer<float>& b, double rate)
{
    const auto r = referencemeter::read (b, rate);
    return { toDb (r.truePeak), r.lufs };
}

double truePeakDb (const juce::AudioBuffer<float>& b)
{
    const float* channels[] = { b.getReadPointer (0), b.getReadPointer (1) };
    return toDb (DSP::TruePeakDetector().measure (channels, 2, 0, b.getNumSamples()));
}
} // namespace

// With TRUE PEAK on, the master's true peak sits on the ceiling as an independent BS.1770 meter
// (libebur128) reads it: at most 0.1 dB under, never more than 0.05 dB over, over signals and rates.
TEST (TruePeakMaster, LandsOnTheCeilingAtEveryRate)
{
    auto controls = quickWinControls();
    controls[qualitySlot] = 0.25f;
    controls[ceilingSlot] = -1.0f;
    controls[truePeakSlot] = 1.0f;
    ControlTableScope scope (controls);

    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (const auto kind : { Kind::music, Kind::sweep, Kind::square, Kind::nearNyquist })
        {
            auto p = loaded (makeSignal (kind, rate, 0.6, 4), rate);
            p->process();
            const auto measured = reference (*p->processedBuffer, rate);
            EXPECT_LE (measured.truePeakDb, -1.0 + 0.05) << rate << " kind " << (int) kind;
            EXPECT_GE (measured.truePeakDb, -1.0 - 0.1) << rate << " kind " << (int) kind;
        }
}

// The preview is what the device callback plays: the same blocks through the same objects, on
// a device at the track's rate and, with a device rate, through the player's conversion.
TEST (LivePreview, IsWhatTheDeviceCallbackPlays)
{
    ControlTableScope scope (quickWinControls());
    const double rate = 44100.0;
    const auto signal = makeSignal (Kind::music, rate, 1.0, 9);

    for (const double deviceRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (deviceRate);
        auto previewed = loaded (signal, rate);
        const auto preview = LivePreview::render (*previewed, 0, signal.getNumSamples(), deviceRate);
        const int latency = previewed->getLatencySamples();
        ASSERT_GT (latency, 0);
        ASSERT_EQ (preview.getNumSamples(), (int) std::llround (signal.getNumSamples() * deviceRate / rate));

        auto live = loaded (signal, rate);
        enginetest::Rig rig (live);
        rig.startDevice (deviceRate);
        live->mode = realtimeMode;
        live->chainOn = true;
        rig.player.setSource (live->sourceBuffer, rate);
        rig.play();

        std::vector<float> heard[2];
        for (int block = 0; block < preview.getNumSamples() / LivePreview::blockSize; ++block)
        {
            auto out = rig.block (2, LivePreview::blockSize);
            for (int c = 0; c < 2; ++c)
                heard[c].insert (heard[c].end(), out.getReadPointer (c), out.getReadPointer (c) + LivePreview::blockSize);
        }

        for (int c = 0; c < 2; ++c)
            for (size_t k = (size_t) latency; k < heard[c].size(); ++k)
                ASSERT_EQ (heard[c][k], preview.getSample (c, (int) k - latency)) << c << " " << k;
    }
}

// The live chain never plays above the ceiling, and plays as loud as the master of the same
// passage within 1 LU, with TRUE PEAK off (the factory setting) and on.
TEST (LivePreview, StaysUnderTheCeilingAndNearTheMastersLoudness)
{
    for (const bool truePeak : { false, true })
        for (const double rate : { 44100.0, 96000.0 })
        {
            auto controls = quickWinControls();
            controls[truePeakSlot] = truePeak ? 1.0f : 0.0f;
            ControlTableScope scope (controls);
            const auto signal = makeSignal (Kind::music, rate, 4.0, 21);

            auto p = loaded (signal, rate);
            const auto preview = LivePreview::render (*p, 0, signal.getNumSamples());
            const float ceiling = std::pow (10.0f, -0.3f / 20.0f);
            EXPECT_LE (preview.getMagnitude (0, preview.getNumSamples()), ceiling) << rate << " " << truePeak;
            if (truePeak)
            {
                EXPECT_LE (truePeakDb (preview), -0.3 + 0.05) << rate;
            }

            auto offline = loaded (signal, rate);
            offline->process();
            const double live = reference (preview, rate).integratedLufs;
            const double master = reference (*offline->processedBuffer, rate).integratedLufs;
            std::cout << "preview " << live << " LUFS, master " << master << " LUFS at " << rate << (truePeak ? " true peak" : "") << std::endl;
            EXPECT_NEAR (live, master, 1.0) << rate << (truePeak ? " true peak" : "");
        }
}

// A match set on the processor moves the live chain's tonal balance as it moves the master's:
// the change in each octave band (level taken out) agrees within 1 dB, and it is the curve's tilt.
TEST (LivePreview, PlaysTheMatchAsTheMasterHasIt)
{
    ControlTableScope scope (quickWinControls());
    // The knob's drive, whatever target an earlier test left in the table.
    const auto targetBefore = controlTable.loudnessTarget();
    controlTable.setLoudnessTarget (std::nullopt);
    const double rate = 44100.0;
    const auto signal = makeSignal (Kind::music, rate, 4.0, 5);
    DSP::MatchCurve tilt;
    tilt.amount = 1.0f;
    for (int k = 0; k < DSP::MatchCurve::numBands; ++k)
        tilt.bandDb[(size_t) k] = 1.5f * (float) (k - 17) / 3.0f;

    std::vector<double> change[2]; // live, master
    for (const bool live : { true, false })
    {
        std::vector<double> bands[2];
        for (const bool matched : { false, true })
        {
            auto p = loaded (signal, rate);
            if (matched)
                p->setMatchCurve (tilt);
            juce::AudioBuffer<float> out;
            if (live)
                out = LivePreview::render (*p, 0, signal.getNumSamples());
            else
            {
                p->process();
                out = *p->processedBuffer;
            }
            bands[matched ? 1 : 0] = testaudio::octaveBands (out, rate);
        }
        for (size_t i = 0; i < bands[0].size(); ++i)
            change[live ? 0 : 1].push_back (bands[1][i] - bands[0][i]);
    }
    const auto levelOut = [] (std::vector<double> v)
    {
        double mean = 0.0;
        for (const double x : v)
            mean += x / (double) v.size();
        for (auto& x : v)
            x -= mean;
        return v;
    };
    const auto liveChange = levelOut (change[0]), masterChange = levelOut (change[1]);
    for (size_t i = 0; i < liveChange.size(); ++i)
    {
        const double hz = 62.5 * std::pow (2.0, (double) i);
        std::printf ("[ figures  ] %6.0f Hz: live %+.2f dB, master %+.2f dB, curve %+.2f dB\n", hz, liveChange[i], masterChange[i], tilt.gainDbAt (hz));
        EXPECT_NEAR (liveChange[i], masterChange[i], 1.0) << hz << " Hz";
    }
    // The dynamics after the equaliser take back some of it, not most.
    EXPECT_GT (masterChange.back() - masterChange.front(), 0.5 * (tilt.gainDbAt (8000.0) - tilt.gainDbAt (62.5)));
    controlTable.setLoudnessTarget (targetBefore);
}
