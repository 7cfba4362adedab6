#include "MusicLikePiece.h"
#include "base/ControlTable.h"
#include "dsp/BrickWallLimiter.h"
#include "dsp/MeterTruePeakDetector.h"
#include "dsp/TruePeakDetector.h"
#include "presets/FactoryPresets.h"
#include "processor/LivePreview.h"
#include "processor/ProcessorTypeI.h"

#include <benchmark/benchmark.h>
#include "support/ReferenceMeter.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace
{
double toDb (double gain) { return 20.0 * std::log10 (gain); }

// Three minutes of the music-like piece at 44.1 kHz: twenty seconds of it, repeated.
const juce::AudioBuffer<float>& threeMinutes()
{
    static const juce::AudioBuffer<float> track = []
    {
        const auto piece = bench::makeMusicLikePiece (44100.0, 20.0);
        const int n = 180 * 44100;
        juce::AudioBuffer<float> b (2, n);
        for (int done = 0; done < n; done += piece.getNumSamples())
            for (int c = 0; c < 2; ++c)
                b.copyFrom (c, done, piece, c, 0, std::min (piece.getNumSamples(), n - done));
        return b;
    }();
    return track;
}

struct Reading
{
    double truePeakDb, lufs;
};

// libebur128's true peak (louder channel) and integrated loudness of a stereo buffer.
Reading libebur128 (const juce::AudioBuffer<float>& b, double rate)
{
    const auto r = referencemeter::read (b, rate);
    return { toDb (r.truePeak), r.lufs };
}

std::shared_ptr<ProcessorTypeI> loaded (const juce::AudioBuffer<float>& source, double rate)
{
    auto p = std::make_shared<ProcessorTypeI>();
    p->numChannels = source.getNumChannels();
    p->numSamples = source.getNumSamples();
    p->nearPeakLevel = IProcessor::findNearPeakLevel (source, p->nearPeakFraction);
    p->normaliseGain = p->targetPeak / p->nearPeakLevel.load();
    p->sourceBuffer = std::make_shared<juce::AudioBuffer<float>> (source);
    p->sourceSampleRate = rate;
    p->processedSampleRate = 0.0;
    return p;
}
} // namespace

// Seconds to read the true peak of a 3-minute 44.1 kHz stereo track: the meter-style detector
// TRUE PEAK uses (range(0) 0) and the exact-crest one (1).
static void truePeakScanThreeMinutes (benchmark::State& state)
{
    const auto& track = threeMinutes();
    const float* channels[] = { track.getReadPointer (0), track.getReadPointer (1) };
    const bool exact = state.range (0) != 0;
    for (auto _ : state)
    {
        const float peak = exact ? DSP::TruePeakDetector().measure (channels, 2, 0, track.getNumSamples())
                                 : DSP::MeterTruePeakDetector (44100.0).measure (channels, 2, 0, track.getNumSamples());
        benchmark::DoNotOptimize (peak);
    }
    state.counters["x_realtime"] = benchmark::Counter (180.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (truePeakScanThreeMinutes)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// The live output stage on one 48 kHz stereo block of range(0) samples, sample peaks (range(1) 0)
// or true peaks (1); block_percent is the share of the block's own duration it takes.
static void brickWallBlock (benchmark::State& state)
{
    const int size = (int) state.range (0);
    DSP::BrickWallLimiter limiter;
    limiter.prepare (48000.0, -0.3f, state.range (1) != 0);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> dist (-1.2f, 1.2f);
    std::vector<float> left ((size_t) size), right ((size_t) size);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (size_t i = 0; i < (size_t) size; ++i)
        {
            left[i] = dist (random);
            right[i] = dist (random);
        }
        state.ResumeTiming();
        limiter.process (left.data(), right.data(), size);
    }
    state.counters["block_percent"] = benchmark::Counter (size / 48000.0 / 100.0 * (double) state.iterations(),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (brickWallBlock)->ArgsProduct ({ { 512, 64 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);

// Figures on the music-like piece (20 s) with the first factory preset, TRUE PEAK off and on, at
// four rates: the master's true peak and loudness by libebur128, the exact crest of the master
// (TruePeakDetector), and the live preview's loudness, peaks and samples above the ceiling.
// Prints a table once; the time is of no interest.
static void musicFigures (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::printf ("\nmusic-like piece, 20 s, first factory preset (ceiling %.1f dB); true peaks in dBTP by libebur128 unless said\n",
                     getFactoryPresets().front().controls[ceilingSlot]);
        std::printf ("%7s %3s | %11s %12s %11s | %12s %11s %13s %11s | %9s\n", "rate", "TP", "master TP", "master exact", "master LUFS",
                     "preview TP", "preview LUFS", "sample peak", "over ceil", "diff LU");
        for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            const auto piece = bench::makeMusicLikePiece (rate, 20.0);
            for (const bool truePeak : { false, true })
            {
                auto controls = getFactoryPresets().front().controls;
                controls[truePeakSlot] = truePeak ? 1.0f : 0.0f;
                controlTable.setAll (controls);
                const float ceiling = std::pow (10.0f, controls[ceilingSlot] * 0.05f);

                auto offline = loaded (piece, rate);
                offline->process();
                const auto& master = *offline->processedBuffer;
                auto live = loaded (piece, rate);
                const auto preview = LivePreview::render (*live, 0, piece.getNumSamples());

                const float* channels[] = { master.getReadPointer (0), master.getReadPointer (1) };
                const double exact = toDb (DSP::TruePeakDetector().measure (channels, 2, 0, master.getNumSamples()));
                const auto m = libebur128 (master, rate), v = libebur128 (preview, rate);
                int over = 0;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < preview.getNumSamples(); ++i)
                        over += std::abs (preview.getSample (c, i)) > ceiling ? 1 : 0;
                std::printf ("%7.0f %3s | %+11.2f %+12.2f %11.2f | %+12.2f %11.2f %+13.2f %11d | %+9.2f\n", rate, truePeak ? "on" : "off",
                             m.truePeakDb, exact, m.lufs, v.truePeakDb, v.lufs, toDb (preview.getMagnitude (0, preview.getNumSamples())),
                             over, v.lufs - m.lufs);
            }
        }
    }
}
BENCHMARK (musicFigures)->Iterations (1)->Unit (benchmark::kSecond);
