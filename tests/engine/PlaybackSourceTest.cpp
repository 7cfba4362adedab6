#include "AllocationCounter.h"
#include "engine/PlaybackSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr int block = 512;

std::shared_ptr<juce::AudioBuffer<float>> toneTrack (double rate, double seconds, double frequency, float amplitude)
{
    const int length = (int) (rate * seconds);
    auto b = std::make_shared<juce::AudioBuffer<float>> (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            b->setSample (c, i, amplitude * (float) std::sin (2.0 * pi * frequency * i / rate));
    return b;
}

struct Player
{
    Player (double device, std::shared_ptr<juce::AudioBuffer<float>> track, double trackRate) : deviceRate (device)
    {
        playback.prepare (deviceRate, block);
        playback.setSource (std::move (track), trackRate);
        playback.playState = PlaybackSource::playing;
        // Playing allocates nothing here, so a count over play() is the player's.
        heard.reserve (1 << 20);
    }

    // Renders `frames` device frames (whole blocks) onto the end of `heard`.
    void play (int frames)
    {
        for (int done = 0; done < frames; done += block)
        {
            playback.renderBlock (out.getArrayOfWritePointers(), 2, block, deviceRate);
            heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + block);
        }
    }

    double deviceRate;
    PlaybackSource playback;
    std::vector<float> heard;
    juce::AudioBuffer<float> out { 2, block };
};

// Amplitude and phase of the tone at `frequency` over [start, end) (Hann-weighted), and the
// RMS of what is left once the fitted tone is taken out.
struct Reading
{
    double amplitude, phase, residualRms;
};

Reading read (const std::vector<float>& x, int start, int end, double frequency, double rate)
{
    double s = 0.0, c = 0.0, weights = 0.0;
    for (int i = start; i < end; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (2.0 * pi * (i - start) / (end - start));
        const double w = 2.0 * pi * frequency * i / rate;
        s += hann * x[(size_t) i] * std::sin (w);
        c += hann * x[(size_t) i] * std::cos (w);
        weights += hann;
    }
    const double a = 2.0 * s / weights, b = 2.0 * c / weights;
    double residual = 0.0;
    for (int i = start; i < end; ++i)
    {
        const double w = 2.0 * pi * frequency * i / rate;
        const double e = x[(size_t) i] - a * std::sin (w) - b * std::cos (w);
        residual += e * e;
    }
    return { std::hypot (a, b), std::atan2 (b, a), std::sqrt (residual / (end - start)) };
}
} // namespace

// On a device at another rate the player plays the track band-limited: the tone at its level
// (0.1 dB), at its place in time (output frame j is the track at j / device rate), and every
// image and alias together more than 100 dB under it.
TEST (PlaybackSource, ConvertsToTheDeviceRateCleanlyAndInTime)
{
    const struct
    {
        double track, device, tone;
    } cases[] = { { 44100, 48000, 15000 }, { 48000, 44100, 20000 }, { 44100, 96000, 15000 }, { 96000, 48000, 19000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.track) + " Hz track on a " + juce::String (c.device) + " Hz device");
        Player player (c.device, toneTrack (c.track, 1.0, c.tone, 0.1f), c.track);
        player.play ((int) (0.8 * c.device));
        const auto r = read (player.heard, (int) (0.1 * c.device), (int) (0.7 * c.device), c.tone, c.device);
        EXPECT_NEAR (20.0 * std::log10 (r.amplitude / 0.1), 0.0, 0.1);
        EXPECT_NEAR (r.phase, 0.0, 1.0e-3) << "a shift of " << r.phase / (2.0 * pi * c.tone) * c.device << " frames";
        EXPECT_LT (20.0 * std::log10 (r.residualRms * std::sqrt (2.0) / r.amplitude), -100.0);
    }
}

// A seek starts the conversion afresh: from the next block on the player plays what a player
// started at that place plays, nothing of the old place, and without allocating.
TEST (PlaybackSource, SeekPlaysTheNewPlaceAsAFreshStartWould)
{
    const double trackRate = 44100.0, deviceRate = 48000.0;
    auto track = std::make_shared<juce::AudioBuffer<float>> (2, 88200);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < track->getNumSamples(); ++i)
            // A different tone in each half, so the old place would show.
            track->setSample (c, i, 0.5f * (float) std::sin (2.0 * pi * (i < 44100 ? 3000.0 : 500.0) * i / trackRate));
    const double target = 60000.0;

    Player fresh (deviceRate, track, trackRate);
    fresh.playback.setPosition (target);
    fresh.play (8 * block);

    Player seeking (deviceRate, track, trackRate);
    seeking.play (20 * block);
    seeking.heard.clear();
    seeking.playback.setPosition (target);
    allocationcounter::start();
    seeking.play (8 * block);
    EXPECT_EQ (allocationcounter::stop(), 0);

    ASSERT_EQ (seeking.heard.size(), fresh.heard.size());
    for (size_t k = 0; k < fresh.heard.size(); ++k)
        ASSERT_NEAR (seeking.heard[k], fresh.heard[k], 1.0e-5f) << k;
    EXPECT_GT (*std::max_element (fresh.heard.begin(), fresh.heard.end()), 0.4f);
}

// Switching between two buffers of the same rate (A/B) keeps the place in time and the
// conversion running: after the filter's short overlap the new buffer plays exactly where
// the old one would have.
TEST (PlaybackSource, SwitchingSidesKeepsTheTimeAndPlaysTheOtherBuffer)
{
    const double trackRate = 44100.0, deviceRate = 48000.0;
    const auto a = toneTrack (trackRate, 2.0, 1000.0, 0.5f);
    const auto b = toneTrack (trackRate, 2.0, 1000.0, 0.25f);

    Player onlyB (deviceRate, b, trackRate);
    onlyB.play (60 * block);

    Player switching (deviceRate, a, trackRate);
    switching.play (30 * block);
    switching.playback.setSource (b, trackRate);
    switching.play (30 * block);

    // The filter spans well under 2048 device frames.
    for (size_t k = 30 * block + 2048; k < onlyB.heard.size(); ++k)
        ASSERT_NEAR (switching.heard[k], onlyB.heard[k], 1.0e-5f) << k;
}

// At the track's end on a device at another rate the position goes back to 0, playback goes
// on, and the track starts again as it started the first time.
TEST (PlaybackSource, EndOfTrackStartsItAgainAtAnotherRate)
{
    const double trackRate = 44100.0, deviceRate = 48000.0;
    const auto track = toneTrack (trackRate, 0.1, 700.0, 0.5f);
    Player player (deviceRate, track, trackRate);
    player.play (block);
    const std::vector<float> firstBlock (player.heard.begin(), player.heard.end());

    int blocks = 1;
    while (player.playback.position.load() != 0.0 && blocks < 100)
    {
        player.play (block);
        ++blocks;
    }
    ASSERT_LT (blocks, 100) << "the end never came";
    EXPECT_EQ (blocks, (int) std::ceil (track->getNumSamples() * deviceRate / trackRate / block));
    EXPECT_TRUE (player.playback.isPlaying());

    player.heard.clear();
    player.play (block);
    for (int k = 0; k < block; ++k)
        ASSERT_NEAR (player.heard[(size_t) k], firstBlock[(size_t) k], 1.0e-6f) << k;
}
