/*
 * Runs complete offline masters through ProcessorTypeI::process() and checks what each run leaves
 * behind: the finished buffer, its range, the state, the rate and the published texts. Apart from
 * the quality table, the tests share one path: a ControlTableScope fills the shared controlTable,
 * withSource wraps a synthetic signal in a loaded processor, process() renders it, and the samples
 * of processedBuffer are read back. The controls have to be in the table before process() starts,
 * because a run that is given no settings of its own takes them from there. Cancellation is the
 * one case where process() runs on a second thread.
 */
#include "dsp/MeterTruePeakDetector.h"
#include "processor/ProcessorTypeI.h"
#include "ProcessorTestSupport.h"
#include "support/SanitizerTiming.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

using namespace processortest;

namespace
{
// Records every status text the run publishes.
class RecordingProcessor : public ProcessorTypeI
{
public:
    // Kept in publishing order, because WholeTrackAtTheSourceRate compares the whole list element
    // by element. The vector has no lock, so it is read only after process() has returned.
    std::vector<std::string> texts;

protected:
    void statusTextPublished (const std::string& text) override { texts.push_back (text); }
};

// The source is taken by value, so callers move a signal in once they are done with it.
// GivenSettingsGiveTheProgramsMaster passes a named buffer instead and gets a copy, which lets it
// master one source three times.
std::shared_ptr<RecordingProcessor> withSource (juce::AudioBuffer<float> source, double rate)
{
    return loadedWith<RecordingProcessor> (std::move (source), rate);
}

// A 220 Hz sine with uniform noise of up to 0.2 either way on top. One seeded generator is drawn
// channel after channel, so equal arguments repeat the same signal while the channels of one
// buffer get different noise.
juce::AudioBuffer<float> music (int channels, int length, double rate, unsigned seed)
{
    auto buffer = testaudio::sine (channels, length, rate, 220.0, 0.5f);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-0.2f, 0.2f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.addSample (c, i, dist (random));
    return buffer;
}

// Largest magnitude over all channels in the half-open range from start to end; an empty range
// gives 0. std::max keeps its first argument when the comparison is false, so a NaN sample is
// passed over here, and a check for finite output needs std::isfinite on each sample.
float regionPeak (const juce::AudioBuffer<float>& b, int start, int end)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = start; i < end; ++i)
            peak = std::max (peak, std::abs (b.getSample (c, i)));
    return peak;
}
}

TEST (ProcessorOffline, QualityToTaps)
{
    // Values between the steps are included: 0.1 still gives 64, while 0.625 and 0.8 both give
    // 512. Outside the table the result is not clamped to the nearest end: 1.5 gives 64, not the
    // 2048 of 1.25.
    const std::pair<float, int> cases[] = { { 0.0f, 64 }, { 0.25f, 128 }, { 0.5f, 256 }, { 0.625f, 512 },
                                            { 0.75f, 512 }, { 0.8f, 512 }, { 1.0f, 1024 }, { 1.25f, 2048 },
                                            { 1.5f, 64 }, { -0.5f, 64 }, { 0.1f, 64 } };
    for (auto [quality, taps] : cases)
        EXPECT_EQ (ProcessorTypeI::tapsForQuality (quality), taps) << quality;
}

TEST (ProcessorOffline, WholeTrackAtTheSourceRate)
{
    ControlTableScope controls (quickWinControls());
    auto p = withSource (music (2, 30000, 44100.0, 1), 44100.0);
    // Zero asks for the source's own rate. The run writes the rate it really used back into the
    // same field, which is why 44100 is expected there afterwards.
    p->processedSampleRate = 0.0;
    p->process();

    EXPECT_EQ (p->state.load(), processedState);
    EXPECT_EQ (p->processedSampleRate, 44100.0);
    ASSERT_EQ (p->processedBuffer->getNumChannels(), 2);
    EXPECT_EQ (p->processedBuffer->getNumSamples(), 30000);
    EXPECT_EQ (p->getProcessedRange().start, 0.0);
    EXPECT_EQ (p->getProcessedRange().end, 1.0);
    EXPECT_EQ (p->getNumStages(), 5);
    EXPECT_EQ (p->getStageIndex(), 5);
    // Eight texts are published although getNumStages() is 5, so a text does not stand for one
    // step of the stage index. A text that is added, dropped or moved in the run has to be changed
    // here as well.
    const std::vector<std::string> stages { "Analog resampling", "Optical compression processing", "Normalisation processing",
                                            "Signal processing", "Peak detection processing", "Finalising",
                                            "Finalising channel 0", "Finalising channel 1" };
    EXPECT_EQ (p->texts, stages);
    // The ceiling of the preset (-0.3 dB) is met exactly by the loudest sample.
    EXPECT_NEAR (regionPeak (*p->processedBuffer, 0, 30000), std::pow (10.0f, -0.3f / 20.0f), 1.0e-6f);
}

TEST (ProcessorOffline, SelectionLeavesSilenceOutside)
{
    ControlTableScope controls (quickWinControls());
    auto p = withSource (music (2, 100000, 44100.0, 2), 44100.0);
    p->setSelectionUsed (true);
    // The range is given as fractions of the length: 0.25 and 0.5 of 100000 frames are frames
    // 25000 to 50000. The end is exclusive, so frame 50000 already has to be silent.
    p->setSelectionRange (0.25, 0.5);
    p->processedSampleRate = 44100.0;
    p->process();

    const auto& out = *p->processedBuffer;
    ASSERT_EQ (out.getNumSamples(), 100000);
    EXPECT_EQ (p->getProcessedRange().start, 0.25);
    EXPECT_EQ (p->getProcessedRange().end, 0.5);
    // Compared with exact zero and no tolerance: neither filter ringing nor a limiter's release
    // may spill over the edges of the selection.
    EXPECT_EQ (regionPeak (out, 0, 25000), 0.0f);
    EXPECT_EQ (regionPeak (out, 50000, 100000), 0.0f);
    EXPECT_NEAR (regionPeak (out, 25000, 50000), std::pow (10.0f, -0.3f / 20.0f), 1.0e-6f);
}

// Rates are in Hz and the length is in frames. The rates must be whole numbers, because the test
// casts them to integers both for the expected length and for the test name.
struct RateCase
{
    double sourceRate, targetRate;
    int sourceLength;
};

class ProcessorOfflineRates : public ::testing::TestWithParam<RateCase> {};

TEST_P (ProcessorOfflineRates, ResamplesToTheChosenRate)
{
    ControlTableScope controls (neutralControls());
    const auto c = GetParam();
    auto p = withSource (testaudio::sine (2, c.sourceLength, c.sourceRate, 1000.0, 0.5f), c.sourceRate);
    p->processedSampleRate = c.targetRate;
    p->process();
    const auto& out = *p->processedBuffer;
    // The length rounded up, in integer arithmetic so that no floating-point rounding enters. For
    // 22051 frames from 44100 to 48000 Hz the quotient is 24001.09, and adding 44099 before the
    // division makes it 24002.
    const auto exact = ((juce::int64) c.targetRate * c.sourceLength + (juce::int64) c.sourceRate - 1) / (juce::int64) c.sourceRate;
    EXPECT_EQ (out.getNumSamples(), (int) exact);
    EXPECT_EQ (p->processedSampleRate, c.targetRate);
    // The tone keeps its pitch at the new rate.
    const int skip = (int) (0.05 * c.targetRate);
    // Leaves out 50 ms at each end, 2400 samples at 48000 Hz, where the filters have no full input
    // around them and would disturb the measured frequency.
    EXPECT_NEAR (testaudio::measureFrequency (out.getReadPointer (0) + skip, out.getNumSamples() - 2 * skip, c.targetRate), 1000.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Rates, ProcessorOfflineRates,
                          ::testing::Values (RateCase { 44100.0, 48000.0, 44100 }, RateCase { 44100.0, 48000.0, 22051 }, RateCase { 48000.0, 44100.0, 24000 },
                                             RateCase { 44100.0, 96000.0, 22051 }, RateCase { 96000.0, 44100.0, 48000 }),
                          [] (const auto& info)
                          {
                              // GoogleTest accepts only letters, digits and underscores in these
                              // names, so the rates are cast to int; std::to_string of a double
                              // would add a decimal point. The length is part of the name because
                              // two cases share the same pair of rates, and names must be unique:
                              // 44100to48000x44100 and 44100to48000x22051.
                              return std::to_string ((int) info.param.sourceRate) + "to" + std::to_string ((int) info.param.targetRate)
                                     + "x" + std::to_string (info.param.sourceLength);
                          });

// With true-peak detection the curve between samples is scanned too, so a signal whose peaks
// fall between samples ends lower than with sample peaks.
TEST (ProcessorOffline, TruePeakLowersTheGain)
{
    auto controlsFor = [] (float truePeak)
    {
        auto values = neutralControls();
        values[truePeakSlot] = truePeak;
        return values;
    };
    // A tone at a quarter of the rate, phased so the samples miss the crests.
    juce::AudioBuffer<float> source (2, 20000);
    // The phase puts each sample at 0.7071 of the crest: magnitudes of 0.354 around a crest of
    // 0.5, which is 3.01 dB higher. The signs run in pairs, two samples up and two down, and the
    // crest lies midway between the two of a pair.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 20000; ++i)
            source.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4));

    // The detector: samples and the cubic curve through each sample and its neighbours.
    auto curvePeak = [] (const juce::AudioBuffer<float>& b, int start, int end)
    {
        float p = 0.0f;
        // Each segment reads from x[i - 1] to x[i + 2], so the loop stays one sample inside the
        // start and two inside the end. A range of three samples or fewer has no segment and gives
        // 0.
        for (int i = start + 1; i < end - 2; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const float* x = b.getReadPointer (c);
                p = std::max (p, std::abs (x[i]));
                // Control points of a cubic Bezier curve, each found by carrying the line from the
                // outer neighbour on through the sample. For the values -0.354, 0.354, 0.354,
                // -0.354 both are 1.061, and at t = 0.4 the curve reaches 0.28 * 0.354 + 0.72 *
                // 1.061, about 0.863. It overshoots the sine's real crest of 0.5, so this detector
                // lowers the gain further than the oversampled one.
                const float p1 = 2.0f * x[i] - x[i - 1], p2 = 2.0f * x[i + 1] - x[i + 2];
                for (float t : { 0.2f, 0.4f, 0.6f, 0.8f })
                {
                    const float u = 1.0f - t;
                    p = std::max (p, std::abs (u * u * u * x[i] + 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t * x[i + 1]));
                }
            }
        return p;
    };

    using Detector = ProcessorTypeI::PeakDetector;
    for (const auto detector : { Detector::oversampled, Detector::curve })
    {
        // Index 0 holds the sample peak of the run with true-peak detection off, index 1 that of
        // the run with it on.
        float peaks[2] {};
        for (int flag = 0; flag < 2; ++flag)
        {
            ControlTableScope controls (controlsFor ((float) flag));
            juce::AudioBuffer<float> copy (source);
            auto p = withSource (std::move (copy), 44100.0);
            p->truePeakDetector = detector;
            p->process();
            peaks[flag] = regionPeak (*p->processedBuffer, 0, 20000);
            if (flag == 1 && detector == Detector::curve)
            {
                // The curve's peak, not the samples', lands on the ceiling.
                EXPECT_NEAR (curvePeak (*p->processedBuffer, 0, 20000), std::pow (10.0f, -0.3f / 20.0f), 2.0e-6f);
            }
            if (flag == 1 && detector == Detector::oversampled)
            {
                // The crest between the samples lands on the ceiling; the samples sit 3 dB under it.
                const float* channels[] = { p->processedBuffer->getReadPointer (0), p->processedBuffer->getReadPointer (1) };
                const float truePeak = DSP::MeterTruePeakDetector (44100.0).measure (channels, 2, 0, 20000);
                EXPECT_NEAR (20.0f * std::log10 (truePeak), -0.3f, 1.0e-3f);
                // The samples are 0.7071 of the crest, and 20 * log10 (0.7071) is -3.01, so they
                // are expected near -3.31 dB. The tolerance is wider than for the crest because
                // the loudest sample is only tied to the ceiling through the shape of the tone.
                EXPECT_NEAR (20.0f * std::log10 (peaks[1]), -0.3f - 3.01f, 0.15f);
            }
        }
        // With the flag off the choice of detector makes no difference: the loudest sample itself
        // lands on the ceiling, about 0.966, in both passes of the loop.
        EXPECT_NEAR (peaks[0], std::pow (10.0f, -0.3f / 20.0f), 1.0e-6f);
        // A drop of 3 dB is a factor of about 0.708, so the 0.95 leaves wide room and still fails
        // if the flag has no real effect.
        EXPECT_LT (peaks[1], peaks[0] * 0.95f);
    }
}

TEST (ProcessorOffline, MonoSourceGivesIdenticalSides)
{
    ControlTableScope controls (quickWinControls());
    auto p = withSource (music (1, 20000, 44100.0, 3), 44100.0);
    p->process();
    const auto& out = *p->processedBuffer;
    ASSERT_EQ (out.getNumChannels(), 2);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;
    // Two silent channels would also be identical, so this makes sure that the comparison above
    // was made on real signal.
    EXPECT_GT (regionPeak (out, 0, 20000), 0.5f);
}

TEST (ProcessorOffline, ExtraChannelsAreIgnored)
{
    ControlTableScope controls (quickWinControls());
    auto six = music (6, 10000, 48000.0, 4);
    juce::AudioBuffer<float> two (2, 10000);
    // The first two channels have to be copied out before six is moved into its processor below.
    for (int c = 0; c < 2; ++c)
        two.copyFrom (c, 0, six, c, 0, 10000);
    auto a = withSource (std::move (six), 48000.0);
    auto b = withSource (std::move (two), 48000.0);
    // Gives b the levels and the channel count that a holds, so the two runs start from the same
    // figures and differ only in the source buffers. That is what allows an exact comparison of
    // the samples.
    b->nearPeakLevel = a->nearPeakLevel.load();
    b->normaliseGain = a->normaliseGain.load();
    b->numChannels = a->numChannels;
    a->processedSampleRate = b->processedSampleRate = 0.0;
    a->process();
    b->process();
    ASSERT_EQ (a->processedBuffer->getNumSamples(), 10000);
    ASSERT_EQ (b->processedBuffer->getNumSamples(), 10000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ (a->processedBuffer->getSample (c, i), b->processedBuffer->getSample (c, i)) << c << " " << i;
}

// Silence, an empty region and an empty source finish with a silent buffer of the right
// length and never a non-finite sample.
TEST (ProcessorOffline, NothingToMasterFinishesSilently)
{
    ControlTableScope controls (quickWinControls());

    juce::AudioBuffer<float> zeros (2, 5000);
    zeros.clear();
    auto silent = withSource (std::move (zeros), 44100.0);
    silent->process();
    EXPECT_EQ (silent->state.load(), processedState);
    EXPECT_EQ (regionPeak (*silent->processedBuffer, 0, 5000), 0.0f);

    auto region = withSource (music (2, 5000, 44100.0, 5), 44100.0);
    region->setSelectionUsed (true);
    // Equal ends select no frames at all, yet the buffer must keep the full 5000 frames of the
    // source.
    region->setSelectionRange (0.3, 0.3);
    region->process();
    EXPECT_EQ (region->state.load(), processedState);
    EXPECT_EQ (region->processedBuffer->getNumSamples(), 5000);
    EXPECT_EQ (regionPeak (*region->processedBuffer, 0, 5000), 0.0f);

    // Built directly and not through withSource, so no source is ever loaded. process() still has
    // to reach processedState and supply two channels of zero length.
    auto empty = std::make_shared<RecordingProcessor>();
    empty->process();
    EXPECT_EQ (empty->state.load(), processedState);
    EXPECT_EQ (empty->processedBuffer->getNumChannels(), 2);
    EXPECT_EQ (empty->processedBuffer->getNumSamples(), 0);

    // A true-peak region of three samples has nothing to scan.
    auto controlsTp = quickWinControls();
    controlsTp[truePeakSlot] = 1.0f;
    // Takes over the table while the outer scope is still alive. Locals are destroyed in reverse
    // order, so this scope ends before the outer one does.
    ControlTableScope tp (controlsTp);
    auto tiny = withSource (music (2, 3, 44100.0, 6), 44100.0);
    tiny->process();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (std::isfinite (tiny->processedBuffer->getSample (c, i)));
}

TEST (ProcessorOffline, NonFiniteSamplesBecomeSilence)
{
    ControlTableScope controls (quickWinControls());
    auto source = music (2, 8000, 44100.0, 7);
    // Hits 80 frames spread over the source, starting with frame 0, with NaN on the left and
    // infinity on the right of the same frame. The filters therefore meet bad input on their very
    // first sample as well as with a filled history.
    for (int i = 0; i < 8000; i += 101)
    {
        source.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
        source.setSample (1, i, std::numeric_limits<float>::infinity());
    }
    auto p = withSource (std::move (source), 44100.0);
    p->process();
    const auto& out = *p->processedBuffer;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << c << " " << i;
}

// A cancelled run ends quickly without a result: the previous master, its range and the state
// stay as they were, whether the cancel comes before the run or in the middle of it.
TEST (ProcessorOffline, CancelLeavesThePreviousMasterUntouched)
{
    ControlTableScope controls (quickWinControls());
    controlTable.set (qualitySlot, 1.25f);   // the slowest chain: a run long enough to stop
    const double rate = 44100.0;

    // hadMaster gives the processor an earlier result that has to survive, and beforeStart raises
    // the cancel flag before the thread exists; what only labels a failure.
    struct Case { const char* what; bool hadMaster; bool beforeStart; };
    const Case cases[] = {
        { "no master yet, cancelled in the signal stage", false, false },
        { "a master, cancelled in the signal stage", true, false },
        { "a master, cancelled before the run", true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = withSource (music (2, (int) (rate * 60), rate, 7), rate);
        p->processedSampleRate = rate;
        // Kept so that the check at the end can compare pointers: an untouched master is the same
        // object, not just a buffer with equal samples.
        std::shared_ptr<juce::AudioBuffer<float>> previous;
        if (c.hadMaster)
        {
            previous = std::make_shared<juce::AudioBuffer<float>> (2, 100);
            // JUCE leaves the samples of a newly sized AudioBuffer uninitialised, so they are
            // cleared here.
            previous->clear();
            // Buffer, range and state are set together to look like a finished run. The range of
            // 0.25 to 0.5 differs from both the empty and the full range, so a reset of either
            // kind would show.
            p->processedBuffer = previous;
            p->setProcessedRange (0.25, 0.5);
            p->state = processedState;
        }
        else
            p->processedBuffer = previous = std::make_shared<juce::AudioBuffer<float>>();

        p->cancelRequested = c.beforeStart;
        // The lambda copies the shared pointer, so the thread holds its own share of the processor
        // while it runs.
        std::thread run ([p] { p->process(); });
        if (! c.beforeStart)
        {
            // Into the signal stage, which takes most of the run.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            // The stage index is polled from this thread while the run advances it, and the
            // deadline bounds the wait.
            while (p->getStageIndex() < 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            ASSERT_GE (p->getStageIndex(), 3);
            // Lets the run get some way into the stage, so the cancel arrives in the middle of the
            // work and not at a stage boundary.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        // Taken before the flag is raised, so the measured time covers the whole way from the
        // request to the end of the thread. Where the flag was already up, it covers what is left
        // of the run.
        const auto asked = std::chrono::steady_clock::now();
        p->cancelRequested = true;
        run.join();
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - asked).count();

        EXPECT_LT (seconds, 0.5 * testtiming::slowdown) << "the run stops within a fraction of a second";
        EXPECT_TRUE (p->lastRunCancelled.load());
        EXPECT_EQ (p->processedBuffer, previous) << "the previous master stays";
        // Without an earlier master the state has to stay at loadedState and the range at 0 to 0;
        // a cancelled run must not look processed.
        EXPECT_EQ (p->state.load(), c.hadMaster ? (int) processedState : (int) loadedState);
        EXPECT_DOUBLE_EQ (p->getProcessedRange().start, c.hadMaster ? 0.25 : 0.0);
        EXPECT_DOUBLE_EQ (p->getProcessedRange().end, c.hadMaster ? 0.5 : 0.0);
    }
}

TEST (ProcessorOffline, ARunAfterACancelMastersAsUsual)
{
    ControlTableScope controls (quickWinControls());
    auto p = withSource (music (2, 22050, 44100.0, 3), 44100.0);
    p->processedSampleRate = 44100.0;
    p->cancelRequested = true;
    p->process();
    ASSERT_TRUE (p->lastRunCancelled.load());

    // process() honours a flag that was raised before it started, so the flag is lowered here
    // before the second run.
    p->cancelRequested = false;
    p->process();
    EXPECT_FALSE (p->lastRunCancelled.load());
    EXPECT_EQ (p->state.load(), (int) processedState);
    ASSERT_EQ (p->processedBuffer->getNumSamples(), 22050);
    EXPECT_NEAR (regionPeak (*p->processedBuffer, 0, 22050), std::pow (10.0f, -0.3f / 20.0f), 1e-3f);
}

// An impulse leaves a neutral chain where it went in: the chain's own delays (half the filter
// length, the look-ahead of the limiters and compressors) are taken out at every quality, with
// the last samples kept.
TEST (ProcessorOffline, ImpulseKeepsItsPosition)
{
    const double rate = 44100.0;
    // These qualities stand for 64, 512 and 1024 taps, so a half filter length left in the output
    // would move the impulse by 32, 256 or 512 samples.
    for (float quality : { 0.0f, 0.75f, 1.0f })
    {
        auto values = neutralControls();
        values[qualitySlot] = quality;
        ControlTableScope controls (values);

        const int length = 8000, k = 3000;
        juce::AudioBuffer<float> source (2, length);
        source.clear();
        source.setSample (0, k, 0.5f);
        source.setSample (1, k, 0.5f);
        auto p = withSource (std::move (source), rate);
        p->nearPeakLevel = 1.0f;
        p->normaliseGain = 1.0f;
        p->process();

        const float* out = p->processedBuffer->getReadPointer (0);
        // Compares magnitudes, so a negative peak would count too. Among equal values max_element
        // returns the first.
        const int loudest = (int) (std::max_element (out, out + length, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - out);
        // The chain's latency (the filters' half length and the look-ahead stages) is taken out.
        EXPECT_EQ (loudest, k) << quality;
        EXPECT_EQ (p->processedBuffer->getNumSamples(), length);
    }
}

// A run given its settings reads neither the control table nor the processor's selection: the
// same master as the program's route through both, whatever the table holds meanwhile.
TEST (ProcessorOffline, GivenSettingsGiveTheProgramsMaster)
{
    const auto source = music (2, 40000, 44100.0, 9);
    juce::AudioBuffer<float> viaTable;
    {
        ControlTableScope controls (quickWinControls());
        controlTable.setLoudnessTarget (-14.0f);
        auto p = withSource (source, 44100.0);
        p->setSelectionUsed (true);
        p->setSelectionRange (0.2, 0.7);
        p->processedSampleRate = 48000.0;
        p->process();
        // Emptied by hand, so the runs below can get a loudness target only from their settings;
        // hadTarget() at the end relies on that.
        controlTable.setLoudnessTarget ({});
        // Copies the samples, because p goes out of scope with this block.
        viaTable = *p->processedBuffer;
    }

    MasteringSettings settings;
    settings.controls = quickWinControls();
    settings.targetLufs = -14.0f;
    settings.rate = 48000.0;
    settings.useSelection = true;
    settings.selectionStart = 0.2;
    settings.selectionEnd = 0.7;
    // The table now holds other controls than the settings do, so a run that still read it would
    // give a different master. The new processors are given no selection either.
    ControlTableScope other (neutralControls());
    for (bool fixed : { false, true })
    {
        SCOPED_TRACE (fixed ? "fixed settings" : "settings as an argument");
        auto p = withSource (source, 44100.0);
        // Zero would mean the source's 44100 Hz, so the 48000 expected below can only have come
        // from the settings.
        p->processedSampleRate = 0.0;
        if (fixed)
        {
            p->fixedRunSettings = settings;
            p->process();
        }
        else
        {
            p->process (settings);
        }
        ASSERT_EQ (p->state.load(), processedState);
        EXPECT_EQ (p->processedSampleRate, 48000.0);
        EXPECT_EQ (p->getProcessedRange().start, 0.2);
        EXPECT_EQ (p->getProcessedRange().end, 0.7);
        // Has to stop the test on a mismatch, since std::equal below reads as many samples from
        // this buffer as viaTable holds.
        ASSERT_EQ (p->processedBuffer->getNumSamples(), viaTable.getNumSamples());
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE (std::equal (viaTable.getReadPointer (c), viaTable.getReadPointer (c) + viaTable.getNumSamples(),
                                     p->processedBuffer->getReadPointer (c)));
        EXPECT_TRUE (p->runLoudness.hadTarget());
    }
}

// The older cubic curve reads the peak of every sample of a region however short (a whole file
// of 128 frames, a selection of 3 ms), so the final gain never lifts one over the ceiling.
TEST (ProcessorOffline, CurveDetectorKeepsShortRegionsUnderTheCeiling)
{
    struct Case
    {
        const char* name;
        int length;
        double from, to;
        bool audible; // whether anything of the region comes out ahead of the chain's delay
    };
    // The second source is one second long, so fractions equal seconds: 0.5 to 0.503 is about 132
    // frames from frame 22050 on.
    const Case cases[] = { { "128-frame file", 128, 0.0, 1.0, true }, { "3 ms selection", 44100, 0.5, 0.5 + 0.003, true },
                           { "3-frame file", 3, 0.0, 1.0, false } };
    auto values = quickWinControls();
    values[truePeakSlot] = 1.0f;
    values[ceilingSlot] = -1.0f;
    ControlTableScope controls (values);
    const float ceiling = std::pow (10.0f, -1.0f / 20.0f);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        auto p = withSource (music (2, k.length, 44100.0, 11), 44100.0);
        p->truePeakDetector = ProcessorTypeI::PeakDetector::curve;
        // Only the selection case starts above 0, so the two short files run as whole tracks.
        p->setSelectionUsed (k.from > 0.0);
        p->setSelectionRange (k.from, k.to);
        p->process();
        ASSERT_EQ (p->state.load(), processedState);
        const auto& out = *p->processedBuffer;
        if (k.audible)
        {
            EXPECT_GT (regionPeak (out, 0, out.getNumSamples()), 0.0f);
        }
        // The ceiling is about 0.891, with a relative slack of one millionth for float rounding.
        // It is checked for the three-frame file too, where silence is also accepted.
        EXPECT_LE (regionPeak (out, 0, out.getNumSamples()), ceiling * (1.0f + 1.0e-6f));
    }
}
