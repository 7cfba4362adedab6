#include "dsp/LowCutFilter.h"
#include "processor/MasteringChain.h"
#include "processor/ProcessorTypeI.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

using namespace processortest;

namespace
{
std::vector<float> noise (int n, float amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> v ((size_t) n);
    for (auto& x : v)
        x = dist (random);
    return v;
}

std::shared_ptr<ProcessorTypeI> preparedProcessor (double rate = 44100.0)
{
    auto p = std::make_shared<ProcessorTypeI>();
    p->nearPeakLevel = 1.0f;
    p->normaliseGain = 1.0f;
    p->mode = realtimeMode;
    p->prepareToPlay (rate);
    return p;
}

// Runs left/right through processBlock in blocks of the given size.
void runBlocks (ProcessorTypeI& p, std::vector<float>& left, std::vector<float>& right, int blockSize)
{
    for (size_t offset = 0; offset < left.size(); offset += (size_t) blockSize)
    {
        const int n = (int) std::min<size_t> ((size_t) blockSize, left.size() - offset);
        float* channels[2] = { left.data() + offset, right.data() + offset };
        p.processBlock (nullptr, 0, channels, 2, n);
    }
}
}

TEST (ProcessorRealtime, SilenceInSilenceOut)
{
    ControlTableScope controls (quickWinControls());
    auto p = preparedProcessor();
    std::vector<float> left (2048, 0.0f), right (2048, 0.0f);
    runBlocks (*p, left, right, 512);
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE (left[i] == 0.0f && right[i] == 0.0f) << i;
    EXPECT_EQ (p->playingChain()->loudnessLimiters[0].envelope.value, 0.0f);
}

// Block boundaries never change the result: 256 + 256 equals 512, and a block longer than the
// preallocated scratch runs in pieces with the same samples.
TEST (ProcessorRealtime, BlockSizesGiveIdenticalOutput)
{
    ControlTableScope controls (quickWinControls());
    const auto inputLeft = noise (3 * ProcessorTypeI::maxScratchSamples + 100, 0.8f, 1);
    const auto inputRight = noise (3 * ProcessorTypeI::maxScratchSamples + 100, 0.8f, 2);

    std::vector<std::vector<float>> results;
    for (int blockSize : { 512, 256, 37, 3 * ProcessorTypeI::maxScratchSamples + 100 })
    {
        auto p = preparedProcessor();
        auto left = inputLeft, right = inputRight;
        runBlocks (*p, left, right, blockSize);
        left.insert (left.end(), right.begin(), right.end());
        results.push_back (left);
    }
    for (size_t r = 1; r < results.size(); ++r)
        for (size_t i = 0; i < results[0].size(); ++i)
            ASSERT_EQ (results[0][i], results[r][i]) << "run " << r << " sample " << i;
}

// At rest (quiet input, neutral controls) the whole chain is the low cut (at its 5 Hz floor;
// the bands sum back to the dry signal) delayed by the dry path and the look-ahead stages,
// scaled by the two limiter ceilings and high-passed again at the floor after the dynamics; the
// output limiter, far under its ceiling, only delays it.
TEST (ProcessorRealtime, NeutralChainIsTheDelayedLowCut)
{
    ControlTableScope controls (neutralControls());
    const double rate = 44100.0;
    auto p = preparedProcessor (rate);
    const int n = 4000;
    auto left = noise (n, 0.05f, 3);
    auto right = left;
    const auto input = left;
    runBlocks (*p, left, right, 512);

    DSP::LowCutFilter lowCut (5.0, rate);
    auto cut = input;
    lowCut.process (0, cut.data(), n);
    // Look-ahead delays: loudness limiter 44, keyed compressor 8, peak limiter 44, glue 22, and
    // the output limiter's.
    const int chainDelay = 44 + 8 + 44 + 22 + p->playingChain()->outputLimiter.getLatencySamples();
    EXPECT_EQ (p->getLatencySamples(), 256 + chainDelay) << "the latency the player is told";
    const float ceilings = (float) std::pow (10.0, -0.5 * 0.05) * (float) std::pow (10.0, -0.25 * 0.05);
    std::vector<float> expected ((size_t) n, 0.0f);
    for (int k = 0; k < n; ++k)
    {
        if (k + 256 + chainDelay < n)
            expected[(size_t) (k + 256 + chainDelay)] = cut[(size_t) k];
    }
    // After the dynamics the same high-pass at the low cut's floor takes out what DC they make.
    DSP::LowCutFilter dcBlock (5.0, rate);
    dcBlock.process (0, expected.data(), n);
    for (int k = 0; k < n; ++k)
    {
        ASSERT_NEAR (left[(size_t) k], expected[(size_t) k] * ceilings, 2.0e-6f) << k;
        ASSERT_EQ (left[(size_t) k], right[(size_t) k]) << k;
    }
}

// A centred input never reaches the side filters, so both channels come out equal.
TEST (ProcessorRealtime, MonoInputStaysMono)
{
    ControlTableScope controls (quickWinControls());
    auto p = preparedProcessor();
    auto left = noise (5000, 0.9f, 4);
    auto right = left;
    runBlocks (*p, left, right, 480);
    EXPECT_EQ (left, right);
    EXPECT_EQ (p->playingChain()->sideHighPass.z1, 0.0);
}

TEST (ProcessorRealtime, KeysComeOnlyFromTheirOwnChannel)
{
    DSP::Biquad highPass, shelf;
    DSP::Limiter<float> loudness[2], peak[2];
    DSP::Compressor<float> upper[2], glue[2], midKeyed[2];
    for (int c = 0; c < 2; ++c)
    {
        loudness[c].setup (44100.0, 20.0f, -0.5f, 1.0f);
        peak[c].setup (44100.0, 44.0f, -0.25f, 1.0f);
        upper[c].setup (44100.0, 20.0f, 200.0f, -2.8f, 2.2f, 0.2f);
        glue[c].setup (44100.0, 13.0f, 100.0f, -1.9f, 2.4f, 0.5f);
        midKeyed[c].setup (44100.0, 13.0f, 100.0f, -2.0f, 2.2f, 0.0f);
    }
    const MasteringChain::StereoStage stage { highPass, shelf, loudness, upper, peak, glue, midKeyed };
    float left = 0.0f, right = 0.0f;
    for (int i = 0; i < 4000; ++i)
    {
        left = right = 0.3f;
        // A loud key on the left only: the left is compressed, the right passes.
        MasteringChain::processStereo (stage, left, right, 2.0f, 2.0f, 0.0f, 0.0f);
    }
    const float unkeyed = 0.3f * (float) std::pow (10.0, -0.75 * 0.05);
    EXPECT_NEAR (right, unkeyed, 1.0e-5f);
    EXPECT_LT (left, 0.7f * unkeyed);
}

TEST (ProcessorRealtime, DeviceChannelCounts)
{
    ControlTableScope controls (quickWinControls());
    const auto input = noise (3000, 0.7f, 5);

    // Reference: the same signal on both sides of a stereo device.
    auto stereo = preparedProcessor();
    auto refLeft = input, refRight = input;
    runBlocks (*stereo, refLeft, refRight, 512);

    // One output channel: the chain of the centred signal, written back as its mid.
    auto mono = preparedProcessor();
    auto only = input;
    for (size_t offset = 0; offset < only.size(); offset += 512)
    {
        float* channels[1] = { only.data() + offset };
        mono->processBlock (nullptr, 0, channels, 1, (int) std::min<size_t> (512, only.size() - offset));
    }
    for (size_t i = 0; i < only.size(); ++i)
        ASSERT_NEAR (only[i], refLeft[i], 1.0e-7f) << i;

    // Three channels: the first two as stereo, the third left as the player wrote it.
    auto three = preparedProcessor();
    auto a = input, b = input, c = input;
    for (size_t offset = 0; offset < a.size(); offset += 512)
    {
        float* channels[3] = { a.data() + offset, b.data() + offset, c.data() + offset };
        three->processBlock (nullptr, 0, channels, 3, (int) std::min<size_t> (512, a.size() - offset));
    }
    EXPECT_EQ (a, refLeft);
    EXPECT_EQ (b, refRight);
    EXPECT_EQ (c, input);
}

TEST (ProcessorRealtime, NonFiniteInputNeverReachesTheOutput)
{
    ControlTableScope controls (quickWinControls());
    auto p = preparedProcessor();
    auto left = noise (2048, 0.5f, 6);
    auto right = noise (2048, 0.5f, 7);
    for (size_t i = 0; i < left.size(); i += 97)
    {
        left[i] = std::numeric_limits<float>::quiet_NaN();
        right[i] = i % 2 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    runBlocks (*p, left, right, 512);
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;
}

TEST (ProcessorRealtime, UnpreparedProcessorLeavesTheBlockAlone)
{
    ProcessorTypeI p;
    std::vector<float> left (256, 0.25f), right (256, -0.25f);
    float* channels[2] = { left.data(), right.data() };
    p.processBlock (nullptr, 0, channels, 2, 256);
    EXPECT_EQ (left, std::vector<float> (256, 0.25f));
    EXPECT_EQ (right, std::vector<float> (256, -0.25f));
}

// Set-ups from one thread while another runs blocks: the output stays finite, and once the
// turning stops the next block plays the last design.
TEST (ProcessorRealtime, ConcurrentUpdatesAndBlocks)
{
    ControlTableScope controls (quickWinControls());
    auto p = preparedProcessor();
    std::atomic<bool> done { false };
    auto left = noise (512, 0.5f, 8), right = noise (512, 0.5f, 9);
    std::thread audio ([&]
    {
        while (! done)
        {
            float* channels[2] = { left.data(), right.data() };
            p->processBlock (nullptr, 0, channels, 2, 512);
            for (size_t i = 0; i < left.size(); ++i)
                if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
                    ADD_FAILURE() << "non-finite sample";
        }
    });
    for (int i = 0; i < 40; ++i)
    {
        controlTable.set (i % 2 ? claritySlot : lowCutSlot, (float) (i % 10) / 10.0f);
        p->updateParameters();
        if (i % 10 == 0)
            p->prepareToPlay (i % 20 == 0 ? 48000.0 : 44100.0);
    }
    controlTable.set (ceilingSlot, -4.0f);
    p->updateParameters();
    done = true;
    audio.join();

    float* channels[2] = { left.data(), right.data() };
    p->processBlock (nullptr, 0, channels, 2, 512);
    ASSERT_NE (p->playingChain(), nullptr);
    EXPECT_EQ (p->playingChain()->getSettings().ceilingDb, -4.0f);
    EXPECT_EQ (p->playingChain()->getSettings().lowCutHz, lowCutCornerFor (controlTable.get (lowCutSlot)));
    EXPECT_EQ (p->playingChain()->getSampleRate(), 44100.0);
}
