#pragma once

#include <array>
#include <atomic>

// Running minimum and maximum of each output channel: the audio thread widens them, the master
// meter reads and decays them. Relaxed atomics: each element is read and written whole.
struct VisualContext
{
    static constexpr int numChannels = 2;

    VisualContext() = default;
    explicit VisualContext (double rate) : sampleRate (rate) {}

    // Element 2c is channel c's lowest value seen, element 2c + 1 its highest.
    std::array<std::atomic<float>, 2 * numChannels> peaks {};
    double sampleRate = 44100.0;
};
