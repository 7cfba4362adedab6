#include "base/ControlTable.h"
#include "presets/FactoryPresets.h"
#include "processor/ProcessorTypeI.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

// A device's callback at 48 kHz in 128-frame blocks, paced as a device paces it, while another
// thread turns every control (the eight knobs, ceiling, TRUE PEAK, mono-bass, loudness
// release) and tells the processor as fast as it can. worst_share is the longest callback as a
// share of the block's duration (a dropout from 1 on); p999_share the 99.9th percentile;
// late_blocks the callbacks over the block; updates the set-ups done meanwhile. The callback
// thread asks for real-time priority as a device's does (realtime_priority says whether it got
// it); without it, other programs on the machine show up in the worst figure.
static void liveBlocksWhileControlsTurn (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int frames = 128;
    const double seconds = (double) state.range (0);
    const auto blockTime = std::chrono::duration<double> (frames / rate);

    sched_param realtime {};
    realtime.sched_priority = 70;
    int previousPolicy = 0;
    sched_param previous {};
    pthread_getschedparam (pthread_self(), &previousPolicy, &previous);
    const bool raised = pthread_setschedparam (pthread_self(), SCHED_FIFO, &realtime) == 0;

    for (auto _ : state)
    {
        controlTable.setAll (getFactoryPresets().front().controls);
        ProcessorTypeI p;
        p.nearPeakLevel = 0.9f;
        p.normaliseGain = 1.0f;
        p.prepareToPlay (rate);

        std::atomic<bool> stop { false };
        std::atomic<long> updates { 0 };
        std::thread turner ([&]
                            {
                                // The controls turn on an ordinary thread, as the message thread is.
                                sched_param ordinary {};
                                pthread_setschedparam (pthread_self(), SCHED_OTHER, &ordinary);
                                std::mt19937 random (7);
                                std::uniform_real_distribution<float> unit (0.0f, 1.0f);
                                const int slots[] = { lowCutSlot, lowGainSlot, bodyGainSlot, claritySlot, brightnessSlot,
                                                      loudnessSlot, compressionSlot, qualitySlot, ceilingSlot,
                                                      truePeakSlot, lowCutStereoSlot, loudnessReleaseSlot };
                                for (int i = 0; ! stop.load (std::memory_order_relaxed); ++i)
                                {
                                    const int slot = slots[i % (int) std::size (slots)];
                                    const auto& spec = controlSpec (slot);
                                    float value = spec.minimum + unit (random) * (spec.maximum - spec.minimum);
                                    if (slot == truePeakSlot)
                                        value = controlTable.get (truePeakSlot) > 0.5f ? 0.0f : 1.0f;
                                    controlTable.set (slot, value);
                                    p.updateParameters();
                                    updates.fetch_add (1, std::memory_order_relaxed);
                                }
                            });

        std::mt19937 random (1);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        std::vector<float> left (frames), right (frames);
        const int blocks = (int) (seconds * rate / frames);
        std::vector<double> shares;
        shares.reserve ((size_t) blocks);
        auto due = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < frames; ++i)
            {
                left[(size_t) i] = dist (random);
                right[(size_t) i] = dist (random);
            }
            float* channels[2] = { left.data(), right.data() };
            const auto start = std::chrono::steady_clock::now();
            p.processBlock (nullptr, 0, channels, 2, frames);
            const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - start);
            shares.push_back (took / blockTime);
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockTime);
            std::this_thread::sleep_until (due);
        }
        stop = true;
        turner.join();

        std::sort (shares.begin(), shares.end());
        state.counters["worst_share"] = shares.back();
        state.counters["p999_share"] = shares[(size_t) ((double) (shares.size() - 1) * 0.999)];
        state.counters["median_share"] = shares[shares.size() / 2];
        state.counters["late_blocks"] = (double) std::count_if (shares.begin(), shares.end(), [] (double s) { return s > 1.0; });
        state.counters["updates"] = (double) updates.load();
        state.counters["realtime_priority"] = raised ? 1.0 : 0.0;
    }
    if (raised)
        pthread_setschedparam (pthread_self(), previousPolicy, &previous);
}
BENCHMARK (liveBlocksWhileControlsTurn)->Arg (5)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
