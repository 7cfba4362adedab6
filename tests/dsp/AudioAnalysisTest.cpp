#include "dsp/AudioAnalysis.h"
#include "support/TestAudio.h"

#include "support/ReferenceMeter.h"
#include <gtest/gtest.h>

namespace
{
// A 1 kHz tone at -20 dBFS alone on one channel of a five-second track.
AudioAnalysis toneOn (int channels, int signalChannel)
{
    const double rate = 48000.0;
    juce::AudioBuffer<float> b (channels, (int) rate * 5);
    b.clear();
    const auto tone = testaudio::sine (1, b.getNumSamples(), rate, 1000.0, 0.1f);
    b.copyFrom (signalChannel, 0, tone, 0, 0, b.getNumSamples());
    return AudioAnalysis::measure (b, rate);
}
}

// Every channel is measured, not only the first two: a front channel as much as one channel of
// a stereo pair (about -23 LUFS), a surround 1.49 LU more (weight 1.41), the LFE not at all.
TEST (AudioAnalysis, WeighsEveryChannelAsBs1770Says)
{
    const float front = toneOn (2, 1).integratedLufs;
    EXPECT_NEAR (front, -23.0f, 0.2f);
    struct Case
    {
        int channels, signalChannel;
        float offset; // LU above the front channel; -1000: no loudness at all
    };
    for (const auto& c : { Case { 1, 0, 0.0f }, Case { 6, 2, 0.0f }, Case { 6, 3, -1000.0f }, Case { 6, 5, 1.49f },
                           Case { 8, 4, 1.49f }, Case { 8, 7, 1.49f }, Case { 4, 3, 0.0f }, Case { 5, 3, 1.49f } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, signal on " + juce::String (c.signalChannel));
        const auto a = toneOn (c.channels, c.signalChannel);
        EXPECT_EQ (a.channels, c.channels);
        if (c.offset > -1000.0f)
            EXPECT_NEAR (a.integratedLufs, front + c.offset, 0.02f);
        else
            EXPECT_LE (a.integratedLufs, -300.0f);
        EXPECT_NEAR (a.samplePeakDb, -20.0f, 0.01f);
    }
}

// Fed in pieces of any length, the meter gives exactly the figures of the whole track.
TEST (AudioAnalysis, PiecesMeasureAsTheWholeTrack)
{
    const double rate = 44100.0;
    for (const int channels : { 1, 2, 6 })
    {
        auto track = testaudio::sine (channels, (int) rate * 4, rate, 3000.0, 0.5f);
        for (int i = 0; i < track.getNumSamples(); i += 997)
            track.setSample (channels - 1, i, -0.9f); // clicks: the peaks fall inside pieces
        const auto whole = AudioAnalysis::measure (track, rate);
        for (const int piece : { 1, 1000, 4097, 30000 })
        {
            SCOPED_TRACE (juce::String (channels) + " channels, pieces of " + juce::String (piece));
            AudioAnalysis::Meter meter (channels, rate);
            for (int start = 0; start < track.getNumSamples(); start += piece)
            {
                std::vector<const float*> p;
                for (int c = 0; c < channels; ++c)
                    p.push_back (track.getReadPointer (c, start));
                meter.add (p.data(), std::min (piece, track.getNumSamples() - start));
            }
            const auto a = meter.result();
            EXPECT_EQ (a.samples, whole.samples);
            EXPECT_EQ (a.integratedLufs, whole.integratedLufs);
            EXPECT_EQ (a.loudnessRange, whole.loudnessRange);
            EXPECT_EQ (a.maxMomentaryLufs, whole.maxMomentaryLufs);
            EXPECT_EQ (a.maxShortTermLufs, whole.maxShortTermLufs);
            EXPECT_EQ (a.samplePeakDb, whole.samplePeakDb);
            EXPECT_EQ (a.truePeakDb, whole.truePeakDb);
        }
    }
}

// The true peak shown beside a master is the one BS.1770 meters read (libebur128 here), at
// every rate, so a master made with TRUE PEAK shows its ceiling and no false warning.
TEST (AudioAnalysis, TruePeakReadsAsTheReferenceMeter)
{
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        const auto music = testaudio::drumsAndChord ((int) (rate * 1.5), rate, 5);
        const double reference = referencemeter::read (music, rate).truePeak;

        const auto a = AudioAnalysis::measure (music, rate);
        EXPECT_NEAR (a.truePeakDb, 20.0 * std::log10 (reference), 0.01) << rate;
        EXPECT_GE (a.truePeakDb, a.samplePeakDb) << rate;
    }
}

// A NaN or infinite sample is measured as silence and counted, so the figures stay those of the
// rest of the track instead of becoming "no value".
TEST (AudioAnalysis, NonFiniteSamplesAreMeasuredAsSilenceAndCounted)
{
    auto clean = testaudio::sine (2, 5 * 48000, 48000.0, 997.0, 0.5f);
    for (int i = 0; i < 100; ++i)
        clean.setSample (i % 2, 40000 + 997 * i, 0.0f);
    auto broken = clean;
    for (int i = 0; i < 100; ++i)
        broken.setSample (i % 2, 40000 + 997 * i, i % 3 == 0 ? std::numeric_limits<float>::infinity() : std::nanf (""));

    const auto expected = AudioAnalysis::measure (clean, 48000.0);
    const auto a = AudioAnalysis::measure (broken, 48000.0);
    EXPECT_EQ (expected.nonFiniteSamples, 0);
    EXPECT_EQ (a.nonFiniteSamples, 100);
    ASSERT_GT (a.integratedLufs, -10.0f);
    EXPECT_EQ (a.integratedLufs, expected.integratedLufs);
    EXPECT_EQ (a.samplePeakDb, expected.samplePeakDb);
    EXPECT_EQ (a.truePeakDb, expected.truePeakDb);
    EXPECT_EQ ((int) a.toVar ("x")["nonFiniteSamples"], 100);
    EXPECT_FALSE (expected.toVar ("x").hasProperty ("nonFiniteSamples"));
}
