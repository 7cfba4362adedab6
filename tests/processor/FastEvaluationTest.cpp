/*
 * Renders generated signals through two processors that differ only in referenceEvaluation, and
 * compares the energy of their difference with the energy of the reference output. The generators
 * share one signature, so a Case can pair a signal with its settings, and render turns a Case into
 * a processor that has finished its offline run. The last test does the same for the
 * block-by-block chain, with controls changed on the way. Control values reach the processors
 * through the shared control table, which is filled before they are set up.
 */
#include "processor/ProcessorTypeI.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace processortest;

// The fast evaluation against the per-sample reference on the whole offline run: the difference
// lies at least 90 dB below the reference, over the same length and region, with the same peak.
namespace
{
using Generator = std::function<juce::AudioBuffer<float> (int channels, int length, double rate)>;

juce::AudioBuffer<float> musicLike (int channels, int length, double rate)
{
    // Tones with a beat, a bass line and noise shaped by a one-pole filter, different per side.
    juce::AudioBuffer<float> b (channels, length);
    // The fixed seed matters: each render generates its source anew, and the reference and the
    // fast run must get identical samples.
    std::mt19937 random (11);
    std::normal_distribution<float> noise (0.0f, 0.15f);
    const double pi = juce::MathConstants<double>::pi;
    for (int c = 0; c < channels; ++c)
    {
        float smooth = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            // The first 30 ms of every quarter second are at full level and the rest at 0.35, a
            // jump of about 9 dB that keeps the dynamics moving.
            const double beat = std::fmod (t, 0.25) < 0.03 ? 1.0 : 0.35;
            smooth = 0.7f * smooth + 0.3f * noise (random);
            const double v = beat * (0.4 * std::sin (2 * pi * 55.0 * t) + 0.2 * std::sin (2 * pi * (440.0 + 3 * c) * t)
                                     + 0.1 * std::sin (2 * pi * 3300.0 * t + c))
                             + smooth;
            b.setSample (c, i, (float) v);
        }
    }
    return b;
}

juce::AudioBuffer<float> sweep (int channels, int length, double rate)
{
    juce::AudioBuffer<float> b (channels, length);
    // The frequency rises exponentially from 20 Hz to 0.45 of the rate, 21600 Hz at 48 kHz. The
    // phase below is the integral of that frequency, so the sweep has no jumps. From a 96 kHz
    // source it ends at 43200 Hz, far above what a 44.1 kHz target can hold.
    const double f1 = 20.0, f2 = 0.45 * rate, duration = length / rate;
    const double k = std::log (f2 / f1);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const double phase = 2 * juce::MathConstants<double>::pi * f1 * duration / k * (std::exp (t / duration * k) - 1.0);
            b.setSample (c, i, (float) (0.8 * std::sin (phase + c)));
        }
    return b;
}

juce::AudioBuffer<float> transients (int channels, int length, double rate)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    std::mt19937 random (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    // A burst starts every 70 ms, about 3087 samples at 44.1 kHz. Each lasts 300 samples and has
    // decayed to under 1% by its end, with exact zeros until the next one.
    for (int start = 1000; start < length; start += (int) (0.07 * rate))
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 300 && start + i < length; ++i)
                b.setSample (c, start + i, dist (random) * std::exp (-i / 60.0f));
    return b;
}

juce::AudioBuffer<float> silence (int channels, int length, double)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    return b;
}

struct Case
{
    const char* name;
    Generator generate;
    int channels;
    float quality;
    double sourceRate, targetRate;
    double selectionStart, selectionEnd; // equal: whole track
    bool hard; // loudness, compression and true peak all the way up
};

// Everything but the reference flag comes from the Case, so two calls with the same Case differ in
// the evaluation alone.
std::shared_ptr<ProcessorTypeI> render (const Case& c, bool reference)
{
    auto values = quickWinControls();
    values[qualitySlot] = c.quality;
    if (c.hard)
    {
        values[loudnessSlot] = 1.0f;
        values[compressionSlot] = 1.0f;
        values[truePeakSlot] = 1.0f;
        values[lowCutStereoSlot] = 1.0f;
    }
    // Stays in scope until the function returns, so loading and processing both happen under these
    // control values.
    ControlTableScope controls (values);

    auto source = c.generate (c.channels, 20000, c.sourceRate);
    auto p = loadedWith<ProcessorTypeI> (std::move (source), c.sourceRate);
    p->referenceEvaluation = reference;
    p->processedSampleRate = c.targetRate;
    p->setSelectionUsed (c.selectionStart != c.selectionEnd);
    p->setSelectionRange (c.selectionStart, c.selectionEnd);
    p->process();
    return p;
}

// Gives the energy of b, or of b minus the other buffer when one is passed. The loops follow b's
// size, so the other buffer must have at least as many channels and samples.
double sumOfSquares (const juce::AudioBuffer<float>& b, const juce::AudioBuffer<float>* minus)
{
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double d = (double) b.getSample (c, i) - (minus != nullptr ? (double) minus->getSample (c, i) : 0.0);
            sum += d * d;
        }
    return sum;
}

class FastEvaluation : public ::testing::TestWithParam<Case> {};
}

TEST_P (FastEvaluation, MatchesTheReference)
{
    const auto& c = GetParam();
    const auto reference = render (c, true);
    const auto fast = render (c, false);
    const auto& r = *reference->processedBuffer;
    const auto& f = *fast->processedBuffer;

    // These two stop the test on a mismatch, because the difference below indexes both buffers by
    // the size of one.
    ASSERT_EQ (f.getNumChannels(), r.getNumChannels());
    ASSERT_EQ (f.getNumSamples(), r.getNumSamples());
    EXPECT_EQ (fast->getProcessedRange().start, reference->getProcessedRange().start);
    EXPECT_EQ (fast->getProcessedRange().end, reference->getProcessedRange().end);
    EXPECT_EQ (fast->processedSampleRate, reference->processedSampleRate);

    const double referenceEnergy = sumOfSquares (r, nullptr);
    const double differenceEnergy = sumOfSquares (f, &r);
    // A silent reference has no level to measure against, so the fast output must match it
    // exactly. Returning here also keeps the peak ratio below from dividing zero by zero.
    if (referenceEnergy == 0.0)
    {
        EXPECT_EQ (differenceEnergy, 0.0);
        return;
    }
    // The floor avoids a division by zero when both outputs are identical. 90 dB is an energy
    // ratio of 1e9: for a reference energy of 1000 the difference may hold at most 1e-6.
    const double belowDb = 10.0 * std::log10 (referenceEnergy / std::max (differenceEnergy, 1.0e-300));
    EXPECT_GE (belowDb, 90.0) << "difference only " << belowDb << " dB below the reference";

    // Outside the region both stay silent; inside, the loudest samples agree.
    const double peakDb = 20.0 * std::log10 ((double) f.getMagnitude (0, f.getNumSamples()) / (double) r.getMagnitude (0, r.getNumSamples()));
    // 0.01 dB allows the peaks to differ by about 0.1%.
    EXPECT_NEAR (peakDb, 0.0, 0.01);
    // The range is a fraction of the output: a start of 0.3 in 20000 samples gives 6000 samples
    // that must be exactly zero.
    const int regionStart = (int) (r.getNumSamples() * reference->getProcessedRange().start);
    if (regionStart > 0)
    {
        EXPECT_EQ (f.getMagnitude (0, regionStart), 0.0f);
    }
}

// The lambda makes each name part of the test's name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Signals, FastEvaluation,
    ::testing::Values (Case { "music_q0", musicLike, 2, 0.0f, 44100, 44100, 0, 0, false },
                       Case { "music_q025", musicLike, 2, 0.25f, 44100, 44100, 0, 0, false },
                       Case { "music_q05", musicLike, 2, 0.5f, 44100, 44100, 0, 0, false },
                       Case { "music_q075", musicLike, 2, 0.75f, 44100, 44100, 0, 0, false },
                       Case { "music_q1", musicLike, 2, 1.0f, 44100, 44100, 0, 0, false },
                       Case { "music_q125", musicLike, 2, 1.25f, 44100, 44100, 0, 0, false },
                       Case { "music_hard", musicLike, 2, 1.0f, 44100, 44100, 0, 0, true },
                       Case { "sweep", sweep, 2, 0.8f, 48000, 48000, 0, 0, false },
                       Case { "transients_hard", transients, 2, 1.0f, 44100, 44100, 0, 0, true },
                       Case { "silence", silence, 2, 1.0f, 44100, 44100, 0, 0, false },
                       Case { "mono", musicLike, 1, 0.8f, 44100, 44100, 0, 0, false },
                       Case { "selection", musicLike, 2, 1.0f, 44100, 44100, 0.3, 0.8, false },
                       Case { "upsampled", musicLike, 2, 1.0f, 44100, 48000, 0, 0, false },
                       Case { "downsampled_selection", sweep, 2, 0.8f, 96000, 44100, 0.1, 0.9, true }),
    [] (const auto& info) { return std::string (info.param.name); });

// The live chain, block by block with knob changes in between, against the per-sample chain.
TEST (FastEvaluation, RealtimeBlocksMatchTheReference)
{
    // 48000 samples divide evenly into blocks of 64 but not of 512 or 4100, so those two runs end
    // on a shorter block.
    for (int blockSize : { 512, 64, 4100 })
    {
        ControlTableScope controls (quickWinControls());
        ProcessorTypeI fast, reference;
        reference.referenceEvaluation = true;
        for (auto* p : { &fast, &reference })
        {
            p->nearPeakLevel = 0.9f;
            p->normaliseGain = 1.1f;
            p->prepareToPlay (48000.0);
        }

        auto input = musicLike (2, 48000, 48000.0);
        // processBlock works in place, so each processor gets its own copy of the input.
        juce::AudioBuffer<float> outs[2] { input, input };
        ProcessorTypeI* processors[2] = { &fast, &reference };
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            // True for exactly one block per run, the first that starts at or after sample 16000:
            // 16384 for blocks of 512, 16000 for 64 and 16400 for 4100. Both processors take the
            // change before that block, so they stay in step.
            if (start >= 16000 && start < 16000 + blockSize)
            {
                controlTable.set (lowGainSlot, 0.9f); // gains only
                controlTable.set (lowCutSlot, 0.8f);  // a new design
                controlTable.set (compressionSlot, 1.0f);
                for (auto* p : processors)
                    p->updateParameters();
            }
            const int n = std::min (blockSize, input.getNumSamples() - start);
            for (int k = 0; k < 2; ++k)
            {
                float* channels[2] = { outs[k].getWritePointer (0) + start, outs[k].getWritePointer (1) + start };
                processors[k]->processBlock (nullptr, 0, channels, 2, n);
            }
        }

        const double referenceEnergy = sumOfSquares (outs[1], nullptr);
        const double belowDb = 10.0 * std::log10 (referenceEnergy / std::max (sumOfSquares (outs[0], &outs[1]), 1.0e-300));
        // Makes sure the comparison is made on a real signal and not on a nearly silent output.
        EXPECT_GT (referenceEnergy, 1.0);
        EXPECT_GE (belowDb, 90.0) << "blocks of " << blockSize;
    }
}
