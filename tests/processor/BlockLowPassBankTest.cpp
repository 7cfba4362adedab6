/*
 * Feeds the same random stereo samples to a block filter bank and to eleven separate FIR filters,
 * one per cut-off, and compares the outputs with no tolerance. For each filter length both sides
 * are designed once and then run through blocks of several sizes without a reset, so the state
 * carried from block to block is compared too. The bank's delayed dry signal is checked against a
 * record of the input.
 */
#include "dsp/FIRFilter.h"
#include "processor/BlockLowPassBank.h"

#include <gtest/gtest.h>

#include <random>

// Block evaluation gives exactly what one four-lane filter per cut-off gives sample by sample,
// for every length, across block boundaries and for blocks of any size.
TEST (BlockLowPassBank, MatchesSampleBySampleFiltersExactly)
{
    using Vec = BlockLowPassBank::Vec;
    const std::vector<double> cutoffs { 5.0, 100.0, 180.0, 360.0, 1000.0, 1800.0, 2500.0, 4000.0, 5000.0, 6500.0, 8000.0 };
    std::mt19937 random (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (int taps : { 64, 512, 2048 })
    {
        BlockLowPassBank bank;
        bank.design (taps, 44100.0, cutoffs);
        ASSERT_EQ (bank.getNumFilters(), 11);
        std::vector<DSP::FIRFilter<Vec>> reference (cutoffs.size());
        for (size_t k = 0; k < cutoffs.size(); ++k)
            reference[k].designLowPass (taps, 44100.0, cutoffs[k]);

        // Each output buffer holds blockSize samples, so no block in the list below may be longer
        // than that.
        std::vector<std::vector<float>> lpLeft (11, std::vector<float> (BlockLowPassBank::blockSize)), lpRight = lpLeft;
        std::vector<float*> leftPointers, rightPointers;
        for (int k = 0; k < 11; ++k)
        {
            leftPointers.push_back (lpLeft[(size_t) k].data());
            rightPointers.push_back (lpRight[(size_t) k].data());
        }
        std::vector<float> dryLeft (BlockLowPassBank::blockSize), dryRight (BlockLowPassBank::blockSize);
        std::vector<Vec> history;

        // The first three blocks bring only 16 samples, fewer than the shortest filter has taps,
        // so the start from an empty history is covered as well.
        for (int n : { 1, 7, 8, 2048, 13, 2048, 300 })
        {
            std::vector<float> left ((size_t) n), right ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                left[(size_t) i] = dist (random);
                right[(size_t) i] = dist (random);
            }
            bank.process (left.data(), right.data(), n, leftPointers.data(), rightPointers.data(), dryLeft.data(), dryRight.data());

            for (int i = 0; i < n; ++i)
            {
                alignas (16) float lanes[4] = { left[(size_t) i], right[(size_t) i], 0.0f, 0.0f };
                const Vec input = Vec::fromRawArray (lanes);
                history.push_back (input);
                for (size_t k = 0; k < 11; ++k)
                {
                    const Vec y = reference[k].processSample (input);
                    ASSERT_EQ (lpLeft[k][(size_t) i], y.get (0)) << taps << " taps, filter " << k << ", sample " << i;
                    ASSERT_EQ (lpRight[k][(size_t) i], y.get (1)) << taps << " taps, filter " << k << ", sample " << i;
                }
                const size_t t = history.size() - 1;
                // The record runs across blocks, so the delay can reach into an earlier one. With
                // 64 taps, sample 32 must be input sample 0, and samples 0 to 31 must be zero.
                const float expectedDryLeft = t >= (size_t) (taps / 2) ? history[t - (size_t) (taps / 2)].get (0) : 0.0f;
                const float expectedDryRight = t >= (size_t) (taps / 2) ? history[t - (size_t) (taps / 2)].get (1) : 0.0f;
                ASSERT_EQ (dryLeft[(size_t) i], expectedDryLeft);
                ASSERT_EQ (dryRight[(size_t) i], expectedDryRight);
            }
        }
    }
}
