/*
 * Checks a loudness meter against sines of known level, against the gating rules worked out
 * directly, and against itself under different block lengths. The helpers build sine sequences and
 * feed them in blocks; the meter weights and squares the samples, sums them in sub-blocks and
 * renews its readings when a sub-block is full. Momentary and short-term readings cover 400 ms and
 * 3 s, while the integrated reading, the maxima and the range build up from the last reset.
 * prepare() has to come before feeding, and its second argument asks for a number of sub-blocks
 * per second. Many tests read the meter's internal fields directly.
 */
#include "dsp/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using DSP::LoudnessMeter;

namespace
{
    // makeSignal turns this level into an amplitude of exactly 0, since 10 to the power of minus
    // infinity is 0.
    constexpr double silent = -std::numeric_limits<double>::infinity();

    // A stretch of 1 kHz sine with a peak level per channel in dBFS.
    struct Segment { double seconds, leftDb, rightDb; };

    juce::AudioBuffer<float> makeSignal (const std::vector<Segment>& segments, double rate, double frequency = 1000.0)
    {
        int total = 0;
        for (const auto& s : segments)
            total += (int) std::lround (s.seconds * rate);

        juce::AudioBuffer<float> signal (2, total);
        // n runs on across the segments, so the sine keeps its phase at a level change and only
        // its amplitude jumps. Lengths are rounded segment by segment here and in the total, so
        // the buffer is filled exactly.
        int n = 0;
        for (const auto& s : segments)
        {
            const int length = (int) std::lround (s.seconds * rate);
            const double amplitude[] = { std::pow (10.0, s.leftDb / 20.0), std::pow (10.0, s.rightDb / 20.0) };
            for (int i = 0; i < length; ++i, ++n)
            {
                const double x = std::sin (2.0 * juce::MathConstants<double>::pi * frequency * n / rate);
                for (int c = 0; c < 2; ++c)
                    signal.setSample (c, n, (float) (amplitude[c] * x));
            }
        }
        return signal;
    }

    juce::AudioBuffer<float> stereo (const std::vector<std::pair<double, double>>& secondsAndDb, double rate)
    {
        std::vector<Segment> segments;
        for (const auto& [seconds, db] : secondsAndDb)
            segments.push_back ({ seconds, db, db });
        return makeSignal (segments, rate);
    }

    // Feeds the signal in blocks of the given length, as the audio engine does.
    void feed (LoudnessMeter& meter, juce::AudioBuffer<float>& signal, int blockLength = 512)
    {
        const int total = signal.getNumSamples();
        for (int start = 0; start < total; start += blockLength)
        {
            // This buffer refers to the signal's samples without copying them, and the last one is
            // shortened to what is left.
            const juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                                  std::min (blockLength, total - start));
            meter.process (block);
        }
    }

    // Integrated loudness straight from the gating definition: K-weighting, 400 ms blocks every
    // 100 ms, absolute gate -70 LUFS, relative gate 10 LU below the mean of the blocks above it.
    double referenceIntegrated (const juce::AudioBuffer<float>& signal, double rate)
    {
        juce::AudioBuffer<float> weighted (signal);
        // Only the two filters of this meter are used, so the gating is checked independently but
        // the weighting is not: a wrong coefficient would affect both sides alike.
        LoudnessMeter stages;
        stages.preFilter.prepare (rate, 2);
        stages.highPassFilter.prepare (rate, 2);
        stages.preFilter.process (weighted);
        stages.highPassFilter.process (weighted);

        const int block = (int) std::lround (0.4 * rate), step = (int) std::lround (0.1 * rate);
        std::vector<double> powers;
        // Blocks overlap by three quarters, 19200 samples every 4800 at 48 kHz, and a tail shorter
        // than a block is dropped.
        for (int start = 0; start + block <= weighted.getNumSamples(); start += step)
        {
            double z = 0.0;
            for (int c = 0; c < 2; ++c)
            {
                double sum = 0.0;
                const float* x = weighted.getReadPointer (c, start);
                for (int i = 0; i < block; ++i)
                    sum += (double) x[i] * x[i];
                // Channel powers are added, not averaged, so two equal channels read 3 dB above
                // one.
                z += sum / block;
            }
            powers.push_back (z);
        }

        // The -0.691 cancels the gain of the K-weighting near 1 kHz: a full-scale sine in both
        // channels has a mean square of 0.5 + 0.5 and reads about 0.
        auto loudness = [] (double z) { return -0.691 + 10.0 * std::log10 (z); };
        // Averages powers, not decibels. At least one block has to lie above the gate, or the
        // division gives NaN; a silent block has a loudness of minus infinity and is left out.
        auto gatedMean = [&] (double gate) {
            double sum = 0.0;
            int count = 0;
            for (double z : powers)
                if (loudness (z) > gate)
                {
                    sum += z;
                    ++count;
                }
            return sum / count;
        };

        const double relativeGate = loudness (gatedMean (-70.0)) - 10.0;
        return loudness (gatedMean (relativeGate));
    }

    bool histogramEmpty (const std::vector<int>& histogram)
    {
        return std::all_of (histogram.begin(), histogram.end(), [] (int n) { return n == 0; });
    }
} // namespace

TEST (LoudnessMeter, SubBlockRateIsAMultipleOfTenThatDividesTheRate)
{
    // The requested rate goes up to the next multiple of ten that divides the sample rate: 25 at
    // 48 kHz becomes 30, or 1600 samples, and 20 at 22050 Hz becomes 30 because 1102.5 is not
    // whole. Multiples of ten keep a 100 ms gate step at a whole number of sub-blocks. None
    // divides 11025, so that rate falls back to 10 and cuts 1102.5 to 1102. The history spans 3 s
    // and the momentary window 400 ms.
    const struct { double rate; int requested, subBlockSamples, historyLength, momentarySubBlocks, gateSubBlocks; } cases[] = {
        { 44100.0, 0, 4410, 30, 4, 1 },  { 44100.0, 20, 2205, 60, 8, 2 }, { 48000.0, 0, 4800, 30, 4, 1 },
        { 48000.0, 20, 2400, 60, 8, 2 }, { 48000.0, 25, 1600, 90, 12, 3 }, { 22050.0, 20, 735, 90, 12, 3 },
        { 11025.0, 0, 1102, 30, 4, 1 },  { 11025.0, 20, 1102, 30, 4, 1 },
    };
    for (const auto& c : cases)
    {
        LoudnessMeter meter;
        meter.prepare (c.rate, c.requested);
        EXPECT_EQ (meter.subBlockSamples, c.subBlockSamples) << c.rate << " / " << c.requested;
        EXPECT_EQ (meter.historyLength, c.historyLength) << c.rate << " / " << c.requested;
        EXPECT_EQ (meter.momentarySubBlocks, c.momentarySubBlocks) << c.rate << " / " << c.requested;
        EXPECT_EQ (meter.gateSubBlocks, c.gateSubBlocks) << c.rate << " / " << c.requested;
        EXPECT_EQ (meter.momentarySamples, meter.subBlockSamples * meter.momentarySubBlocks);
        EXPECT_EQ (meter.shortTermSamples, meter.historyLength * meter.subBlockSamples);
    }
}

TEST (LoudnessMeter, RateOfZeroOrBelowKeepsThePreviousRate)
{
    LoudnessMeter meter;
    meter.prepare (48000.0, 0);
    for (const double rate : { 0.0, -1.0 })
    {
        // The invalid rate is ignored, but the new sub-block request still takes effect: 48000 /
        // 20 = 2400.
        meter.prepare (rate, 20);
        EXPECT_EQ (meter.sampleRate, 48000.0);
        EXPECT_EQ (meter.subBlockSamples, 2400);
        EXPECT_EQ (meter.preFilter.b0, 1.53512485958697);
    }
}

TEST (LoudnessMeter, SilenceReadsNothing)
{
    LoudnessMeter meter;
    meter.prepare (48000.0, 0);
    juce::AudioBuffer<float> silence (2, 48000 * 5);
    silence.clear();
    feed (meter, silence);

    for (float value : { meter.momentary, meter.shortTerm, meter.integrated, meter.maxMomentary, meter.maxShortTerm,
                         meter.rangeLow, meter.rangeHigh })
        EXPECT_EQ (value, -300.0f);
    EXPECT_TRUE (histogramEmpty (meter.integratedHistogram));
    EXPECT_TRUE (histogramEmpty (meter.rangeHistogram));
    // Silence still counts as time: 5 s make 50 gate steps of 100 ms, though none of them enters a
    // histogram.
    EXPECT_EQ (meter.gateSteps, 50);
}

TEST (LoudnessMeter, FullScaleSineReadsZeroInBothChannelsAndMinusThreeInOne)
{
    // One silent channel halves the summed power, and 10 log10 (0.5) = -3.01.
    const struct { double leftDb, rightDb, expected; } cases[] = { { 0.0, 0.0, 0.0 }, { 0.0, silent, -3.01 }, { silent, 0.0, -3.01 } };
    for (const int requested : { 0, 20 })
        for (const auto& c : cases)
        {
            LoudnessMeter meter;
            meter.prepare (48000.0, requested);
            auto signal = makeSignal ({ { 3.0, c.leftDb, c.rightDb } }, 48000.0);
            feed (meter, signal);
            EXPECT_NEAR (meter.shortTerm, c.expected, 0.05) << c.leftDb << " / " << c.rightDb << ", requested " << requested;
            EXPECT_NEAR (meter.momentary, c.expected, 0.05) << c.leftDb << " / " << c.rightDb << ", requested " << requested;
        }
}

TEST (LoudnessMeter, MonoBlockCountsAsOneChannel)
{
    LoudnessMeter meter;
    meter.prepare (48000.0, 0);
    auto signal = makeSignal ({ { 3.0, 0.0, 0.0 } }, 48000.0);
    // This view holds the left channel alone, and the missing right one must add nothing to the
    // sum.
    juce::AudioBuffer<float> mono (signal.getArrayOfWritePointers(), 1, signal.getNumSamples());
    feed (meter, mono);
    EXPECT_NEAR (meter.shortTerm, -3.01, 0.05);
}

TEST (LoudnessMeter, SteadySinesReadTheirLevel)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const int requested : { 0, 20 })
            for (const double db : { -10.0, -23.0, -33.0, -50.0 })
            {
                LoudnessMeter meter;
                meter.prepare (rate, requested);
                auto signal = stereo ({ { 20.0, db } }, rate);
                feed (meter, signal);
                EXPECT_NEAR (meter.integrated, db, 0.1) << db << " dBFS at " << rate << ", requested " << requested;
                EXPECT_NEAR (meter.shortTerm, db, 0.1) << db << " dBFS at " << rate << ", requested " << requested;
                EXPECT_NEAR (meter.momentary, db, 0.1) << db << " dBFS at " << rate << ", requested " << requested;
                EXPECT_NEAR (meter.maxMomentary, db, 0.1) << db << " dBFS at " << rate << ", requested " << requested;
            }
}

TEST (LoudnessMeter, IntegratedLoudnessIsGatedAbsolutelyAndRelatively)
{
    // EBU Tech 3341 style sequences read -23 LUFS: their quiet parts fall under a gate. In the last
    // one the -36 dBFS parts lie above the relative gate and count.
    const struct { std::vector<std::pair<double, double>> sequence; double expected; } cases[] = {
        { { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0 },
        { { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }, -23.0 },
        { { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, -23.0 },
        { { { 20.0, -36.0 }, { 20.0, -23.0 }, { 20.0, -36.0 } }, 10.0 * std::log10 ((2.0 * std::pow (10.0, -3.6) + std::pow (10.0, -2.3)) / 3.0) },
    };

    // In the first case the mean above -70 is about -24.2, which puts the relative gate at -34.2
    // and shuts out the -36 parts. In the last case the loud part is shorter, the mean drops to
    // -27.4 and the gate to -37.4, so the result is the mean power of three equal parts.
    for (const int requested : { 0, 20 })
        for (const auto& c : cases)
        {
            auto signal = stereo (c.sequence, 48000.0);
            LoudnessMeter meter;
            meter.prepare (48000.0, requested);
            feed (meter, signal);
            EXPECT_NEAR (meter.integrated, c.expected, 0.1) << "expected " << c.expected << ", requested " << requested;
            EXPECT_NEAR (meter.integrated, referenceIntegrated (signal, 48000.0), 0.1) << "expected " << c.expected << ", requested " << requested;
        }
}

TEST (LoudnessMeter, IntegratedLoudnessOfAnUnevenProgrammeMatchesTheGatingDefinition)
{
    // Steps whose quiet parts fall partly under the relative gate.
    const std::vector<std::pair<double, double>> sequence = {
        { 5.0, -45.0 }, { 8.0, -18.0 }, { 4.0, -30.0 }, { 6.0, -24.0 }, { 3.0, -80.0 }, { 7.0, -27.5 },
    };
    // The mean of what passes -70 is about -22.5 and the gate lies near -32.5: the -45 and -80
    // parts drop out while -30 still counts. Blocks across a level change can fall on either side,
    // so the expected value is computed block by block.
    auto signal = stereo (sequence, 48000.0);
    const double expected = referenceIntegrated (signal, 48000.0);
    for (const int requested : { 0, 20 })
    {
        LoudnessMeter meter;
        meter.prepare (48000.0, requested);
        feed (meter, signal);
        EXPECT_NEAR (meter.integrated, expected, 0.1) << "requested " << requested;
    }
}

TEST (LoudnessMeter, LoudnessRangeOfLevelSteps)
{
    // EBU Tech 3342 style sequences with their expected range.
    const struct { std::vector<std::pair<double, double>> sequence; double range; } cases[] = {
        { { { 20.0, -20.0 }, { 20.0, -30.0 } }, 10.0 },
        { { { 20.0, -20.0 }, { 20.0, -15.0 } }, 5.0 },
        { { { 20.0, -40.0 }, { 20.0, -20.0 } }, 20.0 },
        { { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } }, 15.0 },
    };

    // The range has its own gate, 20 LU below the mean. In the last case the mean is about -26.7
    // and the gate -46.7, so the -50 parts drop out and -35 to -20 leaves 15.
    for (const int requested : { 0, 20 })
        for (const auto& c : cases)
        {
            auto signal = stereo (c.sequence, 48000.0);
            LoudnessMeter meter;
            meter.prepare (48000.0, requested);
            feed (meter, signal);
            EXPECT_NEAR (meter.getLoudnessRange(), c.range, 1.0) << "expected " << c.range << ", requested " << requested;
        }
}

TEST (LoudnessMeter, SteadyProgrammeHasNoLoudnessRange)
{
    LoudnessMeter meter;
    meter.prepare (48000.0, 0);
    auto signal = stereo ({ { 60.0, -20.0 } }, 48000.0);
    feed (meter, signal);
    EXPECT_EQ (meter.rangeLow, meter.rangeHigh);
    EXPECT_EQ (meter.getLoudnessRange(), 0.0f);
    EXPECT_NEAR (meter.rangeHigh, -20.0, 0.1);
}

TEST (LoudnessMeter, ReadingsDoNotDependOnTheBlockLengths)
{
    auto signal = stereo ({ { 2.0, -30.0 }, { 4.0, -12.0 }, { 3.0, -25.0 } }, 44100.0);
    const int total = signal.getNumSamples();

    LoudnessMeter whole;
    whole.prepare (44100.0, 20);
    whole.process (signal);

    LoudnessMeter pieces;
    pieces.prepare (44100.0, 20);
    std::mt19937 random (2024);
    // With 2205 samples to a sub-block, lengths from 1 to 9000 give calls that finish none, one or
    // several of them.
    std::uniform_int_distribution<int> length (1, 9000);
    for (int start = 0; start < total;)
    {
        const int n = std::min (length (random), total - start);
        pieces.process (juce::AudioBuffer<float> (signal.getArrayOfWritePointers(), 2, start, n));
        start += n;
    }

    // Exact equality needs the samples added in the same order and grouping however the signal is
    // cut. Summing each call apart and adding the subtotals could round differently.
    EXPECT_EQ (pieces.momentary, whole.momentary);
    EXPECT_EQ (pieces.shortTerm, whole.shortTerm);
    EXPECT_EQ (pieces.integrated, whole.integrated);
    EXPECT_EQ (pieces.maxMomentary, whole.maxMomentary);
    EXPECT_EQ (pieces.maxShortTerm, whole.maxShortTerm);
    EXPECT_EQ (pieces.rangeLow, whole.rangeLow);
    EXPECT_EQ (pieces.rangeHigh, whole.rangeHigh);
    EXPECT_EQ (pieces.gateSteps, whole.gateSteps);
    EXPECT_EQ (pieces.subBlockSums, whole.subBlockSums);
    // Guards against the two meters agreeing just because neither has measured anything.
    EXPECT_GT (whole.integrated, -30.0f);
}

TEST (LoudnessMeter, BlockShorterThanASubBlockOnlyAccumulates)
{
    LoudnessMeter meter;
    meter.prepare (48000.0, 20);
    auto signal = stereo ({ { 0.04, 0.0 } }, 48000.0);
    // 0.04 s is 1920 samples, short of the 2400 a sub-block needs, so the sum grows while the
    // readings keep their initial -300.
    meter.process (signal);

    EXPECT_EQ (meter.filled, 1920);
    EXPECT_EQ (meter.momentary, -300.0f);
    EXPECT_EQ (meter.shortTerm, -300.0f);
    EXPECT_GT (meter.subBlockSums[0][0], 0.0);
}

TEST (LoudnessMeter, MaximaAreTakenFromFinishedReadings)
{
    // The left channel rises while the right one falls: a maximum taken half way through a
    // sub-block's update would read louder than any momentary value ever shown.
    std::vector<Segment> segments;
    // These are 31 steps of 100 ms, one sub-block each at 48 kHz. The two channels cross at -25
    // dBFS when i is 15.
    for (int i = 0; i <= 30; ++i)
        segments.push_back ({ 0.1, -40.0 + i, -10.0 - i });
    auto signal = makeSignal (segments, 48000.0);

    LoudnessMeter meter;
    meter.prepare (48000.0, 0);
    float highestMomentary = -300.0f, highestShortTerm = -300.0f;
    const int total = signal.getNumSamples();
    // One sub-block per call makes each finished reading visible here, so the highest one seen
    // must equal the stored maximum. Longer calls would hide readings in between.
    for (int start = 0; start < total; start += meter.subBlockSamples)
    {
        meter.process (juce::AudioBuffer<float> (signal.getArrayOfWritePointers(), 2, start,
                                                 std::min (meter.subBlockSamples, total - start)));
        highestMomentary = std::max (highestMomentary, meter.momentary);
        highestShortTerm = std::max (highestShortTerm, meter.shortTerm);
    }

    EXPECT_EQ (meter.maxMomentary, highestMomentary);
    EXPECT_EQ (meter.maxShortTerm, highestShortTerm);
}

TEST (LoudnessMeter, ResetStartsANewMeasurementAtTheSameRate)
{
    LoudnessMeter meter;
    meter.prepare (48000.0, 20);
    auto loud = stereo ({ { 5.0, -10.0 } }, 48000.0);
    feed (meter, loud);
    ASSERT_GT (meter.integrated, -11.0f);

    meter.reset();
    EXPECT_EQ (meter.integrated, -300.0f);
    EXPECT_EQ (meter.maxMomentary, -300.0f);
    EXPECT_EQ (meter.getLoudnessRange(), 0.0f);
    EXPECT_EQ (meter.subBlockSamples, 2400);
    EXPECT_TRUE (histogramEmpty (meter.integratedHistogram));

    // This signal is 20 dB quieter, so sums or filter state left over from the first would lift
    // the maximum above the -29 checked below.
    auto quiet = stereo ({ { 10.0, -30.0 } }, 48000.0);
    feed (meter, quiet);
    EXPECT_NEAR (meter.integrated, -30.0, 0.1);
    EXPECT_LT (meter.maxMomentary, -29.0f);
}

// The weighting runs two channels per loop; every channel must still get exactly what the
// two filters give it one after the other, whatever the channel count, rate or block length.
TEST (LoudnessMeter, WeightingEqualsTheTwoFiltersChannelByChannel)
{
    struct Case { int channels; double rate; int blockLength; };
    const Case cases[] = { { 1, 44100.0, 700 }, { 2, 48000.0, 2048 }, { 3, 96000.0, 333 }, { 5, 44100.0, 1500 } };
    // Counts of 1, 3 and 5 leave one channel without a partner in the paired loop.
    for (const auto& k : cases)
    {
        SCOPED_TRACE ("channels " + std::to_string (k.channels) + ", rate " + std::to_string (k.rate));
        LoudnessMeter meter;
        meter.setChannelWeights (std::vector<double> ((size_t) k.channels, 1.0));
        meter.prepare (k.rate, 0);
        // Copies taken after prepare() and before the first block share the meter's coefficients
        // and starting state, then run beside it through the six rounds.
        auto pre = meter.preFilter;
        auto highPass = meter.highPassFilter;

        std::mt19937 random (17u);
        std::uniform_real_distribution<float> noise (-0.7f, 0.7f);
        juce::AudioBuffer<float> block (k.channels, k.blockLength), expected (k.channels, k.blockLength);
        for (int round = 0; round < 6; ++round)
        {
            // Round 3 is silent, so the decaying filter state is compared on its own, and the
            // later rounds carry on from it.
            for (int c = 0; c < k.channels; ++c)
                for (int i = 0; i < k.blockLength; ++i)
                    block.setSample (c, i, round == 3 ? 0.0f : noise (random) * (float) (c + 1) / (float) k.channels);
            expected.makeCopyOf (block);
            pre.process (expected);
            highPass.process (expected);

            meter.process (block);
            int mismatches = 0;
            for (int c = 0; c < k.channels; ++c)
                for (int i = 0; i < k.blockLength; ++i)
                {
                    const float y = expected.getSample (c, i);
                    // After process() the meter's buffer holds the squares of the weighted
                    // samples, so the reference is squared in float as well to match exactly.
                    mismatches += meter.buffer.getSample (c, i) != y * y;
                }
            EXPECT_EQ (mismatches, 0) << "round " << round;
        }
    }
}

// Two parts measured apart and pooled read as one meter over both does, not as the mean of
// their two figures: the quiet part falls under the relative gate of the whole.
TEST (LoudnessMeter, PooledGatingBlocksReadAsOneProgramme)
{
    constexpr double rate = 48000.0;
    const auto loud = makeSignal ({ { 10.0, -10.0, -10.0 } }, rate);
    const auto quiet = makeSignal ({ { 10.0, -30.0, -30.0 } }, rate);
    auto measure = [] (std::vector<const juce::AudioBuffer<float>*> parts)
    {
        // One meter runs over the parts without a reset, so its filters and windows carry on
        // across the join.
        LoudnessMeter meter;
        meter.prepare (rate, 0);
        for (const auto* p : parts)
            meter.process (*p);
        return meter;
    };
    const auto a = measure ({ &loud }), b = measure ({ &quiet }), whole = measure ({ &loud, &quiet });

    EXPECT_FLOAT_EQ (a.gatingBlocks().integrated(), a.integrated);
    auto pooled = a.gatingBlocks();
    pooled.add (b.gatingBlocks());
    // Only the few blocks that straddle the join differ.
    EXPECT_NEAR (pooled.integrated(), whole.integrated, 0.1);
    // The pooled figure is about -10, as the gate near -23 removes the quiet part, while the mean
    // of the two figures would be -20.
    EXPECT_GT (std::abs (pooled.integrated() - 0.5 * (a.integrated + b.integrated)), 5.0);
    EXPECT_FLOAT_EQ (LoudnessMeter::GatingBlocks().integrated(), -300.0f);

    // The quiet part 20 dB up reads as the loud part again.
    auto raised = a.gatingBlocks();
    // The offset moves the added blocks from -30 to -10, so they now pass the gate, and pooling
    // two equally loud halves leaves the figure unchanged.
    raised.add (b.gatingBlocks(), 20.0);
    EXPECT_NEAR (raised.integrated(), a.integrated, 0.1);
}
