#include "engine/AllocationCounter.h"
#include "processor/ProcessorTestSupport.h"
#include "processor/ProcessorTypeI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace processortest;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

std::unique_ptr<ProcessorTypeI> liveProcessor()
{
    auto p = std::make_unique<ProcessorTypeI>();
    p->nearPeakLevel = 1.0f;
    p->normaliseGain = 1.0f;
    p->prepareToPlay (rate);
    return p;
}

void playBlock (ProcessorTypeI& p, float* left, float* right, int n)
{
    float* channels[2] = { left, right };
    p.processBlock (nullptr, 0, channels, 2, n);
}

// The largest step between neighbouring samples of [from, to).
float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t k = std::max<size_t> (from, 1); k < to; ++k)
        step = std::max (step, std::abs (x[k] - x[k - 1]));
    return step;
}

float peak (const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t k = from; k < to; ++k)
        p = std::max (p, std::abs (x[k]));
    return p;
}

// A new value for slot: anywhere in its range; a switch flips.
float turned (int slot, std::mt19937& random)
{
    const auto& spec = controlSpec (slot);
    if (slot == truePeakSlot)
        return controlTable.get (slot) > 0.5f ? 0.0f : 1.0f;
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    return spec.minimum + unit (random) * (std::min (spec.maximum, 1.0f) - spec.minimum);
}
}

// A 150 Hz tone through the live chain while a control (or a whole preset) changes before
// every 128-sample block: no sample steps from its neighbour by more than the tone itself can,
// 2 sin(pi f / rate) times its peak, with a quarter of that as margin for the dynamics' own
// motion. A filter that restarted from silence, or a gain that jumped, steps far more (the
// first case shows the measure sees such a step).
TEST (LiveHandOver, ControlsTurnedEveryBlockLeaveNoStep)
{
    const double f = 150.0;
    const int settle = 24000, turning = 24000;
    const int total = settle + turning;
    std::vector<float> tone ((size_t) total);
    for (int k = 0; k < total; ++k)
        tone[(size_t) k] = (float) (0.3 * std::sin (2.0 * pi * f * k / rate));
    const float toneStep = (float) (2.0 * std::sin (pi * f / rate));

    {
        // The measure on a tone cut to silence for a moment, as a filter restart would.
        auto cut = tone;
        std::fill (cut.begin() + 30000, cut.begin() + 30100, 0.0f);
        EXPECT_GT (largestStep (cut, 0, cut.size()), 1.25f * toneStep * peak (cut, 0, cut.size()));
    }

    struct Case
    {
        const char* name;
        std::vector<int> slots; // turned in turn, one per block; empty: a preset every block
    };
    const Case cases[] = {
        { "filters", { lowCutSlot, lowGainSlot, bodyGainSlot, claritySlot, brightnessSlot } },
        { "dynamics", { loudnessSlot, compressionSlot, loudnessReleaseSlot } },
        { "mono bass", { lowCutStereoSlot } },
        { "ceiling", { ceilingSlot } },
        { "true peak", { truePeakSlot } },
        { "every control", { lowCutSlot, lowGainSlot, bodyGainSlot, claritySlot, brightnessSlot, loudnessSlot,
                             compressionSlot, qualitySlot, lowCutStereoSlot, loudnessReleaseSlot, ceilingSlot, truePeakSlot } },
        { "presets", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ControlTableScope controls (quickWinControls());
        auto p = liveProcessor();
        std::mt19937 random (5);
        auto left = tone, right = tone;
        int turns = 0;
        for (int start = 0; start < total; start += blockSize)
        {
            if (start >= settle)
            {
                if (c.slots.empty())
                {
                    // The low cut's corner jumping every block leaves a transient of its
                    // own (its states are carried over, not its response); it is left where
                    // it is here, and turned alone in the cases above.
                    for (int slot = 0; slot < numControlSlots; ++slot)
                        if (slot != truePeakSlot && slot != lowCutSlot)
                            controlTable.set (slot, turned (slot, random));
                    p->prepareToPlay (rate);
                }
                else
                {
                    const int slot = c.slots[(size_t) turns % c.slots.size()];
                    controlTable.set (slot, turned (slot, random));
                    p->updateParameters();
                }
                ++turns;
            }
            playBlock (*p, left.data() + start, right.data() + start, std::min (blockSize, total - start));
        }
        for (const auto* out : { &left, &right })
        {
            const size_t from = (size_t) settle, to = out->size();
            const float outPeak = peak (*out, from, to);
            ASSERT_GT (outPeak, 0.05f);
            EXPECT_LE (largestStep (*out, from, to), 1.25f * toneStep * outPeak);
        }
    }
}

// The first block after the ceiling moves down (with TRUE PEAK switched too, or not) is
// already under the new ceiling; the block before it was above.
TEST (LiveHandOver, ABlockAfterACeilingChangeIsUnderTheNewCeiling)
{
    const struct { float ceilingDb; bool truePeak; } cases[] = { { -6.0f, false }, { -3.0f, true }, { -1.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ceilingDb);
        auto values = quickWinControls();
        values[loudnessSlot] = 1.0f;
        values[ceilingSlot] = 0.0f;
        ControlTableScope controls (values);
        auto p = liveProcessor();

        std::mt19937 random (3);
        std::normal_distribution<float> noise (0.0f, 0.3f);
        std::vector<float> left (512), right (512);
        auto fill = [&]
        {
            for (size_t k = 0; k < left.size(); ++k)
            {
                left[k] = noise (random);
                right[k] = noise (random);
            }
        };
        const float newCeiling = std::pow (10.0f, c.ceilingDb / 20.0f);
        for (int b = 0; b < 40; ++b)
        {
            fill();
            playBlock (*p, left.data(), right.data(), 512);
        }
        ASSERT_GT (std::max (peak (left, 0, 512), peak (right, 0, 512)), newCeiling * 1.05f);

        controlTable.set (ceilingSlot, c.ceilingDb);
        controlTable.set (truePeakSlot, c.truePeak ? 1.0f : 0.0f);
        p->updateParameters();
        fill();
        playBlock (*p, left.data(), right.data(), 512);
        EXPECT_LE (std::max (peak (left, 0, 512), peak (right, 0, 512)), newCeiling);
    }
}

// Blocks taking over new designs (knobs, ceiling, TRUE PEAK, a preset at the same rate)
// allocate nothing; the designs themselves are made by the calling thread between them.
TEST (LiveHandOver, BlocksThatTakeOverAllocateNothing)
{
    allocationcounter::start();
    static void* volatile probe;
    probe = std::malloc (64);
    ASSERT_GT (allocationcounter::stop(), 0) << "the counter sees an allocation";
    std::free (probe);

    ControlTableScope controls (quickWinControls());
    auto p = liveProcessor();
    std::vector<float> left (blockSize, 0.2f), right (blockSize, -0.1f);
    playBlock (*p, left.data(), right.data(), blockSize);

    std::mt19937 random (9);
    const int slots[] = { lowCutSlot, claritySlot, loudnessSlot, compressionSlot, lowCutStereoSlot,
                          loudnessReleaseSlot, ceilingSlot, truePeakSlot };
    const LiveChain* last = p->playingChain();
    int takeovers = 0;
    long allocations = 0;
    for (int b = 0; b < 160; ++b)
    {
        const int slot = slots[b % (int) std::size (slots)];
        controlTable.set (slot, turned (slot, random));
        if (b % 20 == 19)
            p->prepareToPlay (rate);
        else
            p->updateParameters();
        for (int k = 0; k < blockSize; ++k)
        {
            left[(size_t) k] = (float) std::sin (0.01 * (b * blockSize + k));
            right[(size_t) k] = left[(size_t) k] * 0.5f;
        }
        allocationcounter::start();
        playBlock (*p, left.data(), right.data(), blockSize);
        allocations += allocationcounter::stop();
        // The playing chain is alive, so a new one never shares its address.
        takeovers += p->playingChain() != last ? 1 : 0;
        last = p->playingChain();
    }
    EXPECT_EQ (allocations, 0);
    // A take-over lasts the look-ahead delays and the fade (about three blocks here).
    EXPECT_GT (takeovers, 30) << "new chains took over all along";
}
