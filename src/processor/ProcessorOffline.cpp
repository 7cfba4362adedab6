#include "dsp/TruePeakDetector.h"
#include "processor/BlockLowPassBank.h"
#include "processor/MasteringChain.h"
#include "processor/ProcessorTypeI.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr int numOfflineFilters = 11;

// Plain stores: the processing thread is the only writer of the counter.
inline void bump (std::atomic<int>& counter) noexcept
{
    counter.store (counter.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

struct OfflineSettings
{
    float lowCut, lowGain, bodyGain, clarity, brightness, loudness, compression, quality, lowCutStereo,
        loudnessRelease, ceiling;
    bool truePeak;
};

// Cubic curve through a sample and its neighbours, scanned at four points between x[i] and x[i + 1].
inline float interSamplePeak (float before, float x0, float x1, float after, float peak) noexcept
{
    peak = std::max (peak, std::abs (x0));
    const float p1 = 2.0f * x0 - before;
    const float p2 = 2.0f * x1 - after;
    for (float t = 0.2f; t < 0.81f; t = (float) ((double) t + 0.2))
    {
        const float u = 1.0f - t;
        const float b = u * u * u * x0 + 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t * x1;
        peak = std::max (peak, std::abs (b));
    }
    return peak;
}
}

void ProcessorTypeI::process()
{
    state.store (processingState);
    numStages.store (5);

    const auto controls = controlTable.snapshot();
    OfflineSettings s {};
    s.lowCut = controls[lowCutSlot];
    s.lowGain = controls[lowGainSlot];
    s.bodyGain = controls[bodyGainSlot];
    s.clarity = controls[claritySlot];
    s.brightness = controls[brightnessSlot];
    s.loudness = controls[loudnessSlot];
    s.compression = controls[compressionSlot];
    s.quality = controls[qualitySlot];
    s.lowCutStereo = controls[lowCutStereoSlot];
    s.loudnessRelease = controls[loudnessReleaseSlot];
    s.ceiling = controls[ceilingSlot];
    s.truePeak = controls[truePeakSlot] > 0.5f;

    const double f0 = firstSplit (s.lowCut);
    const double L = ((double) s.lowGain - 0.5) * 2.0 * 6.0;
    const double B = ((double) s.bodyGain - 0.5) * 2.0 * 4.0;
    const double C = ((double) s.clarity - 0.5) * 4.0;
    const double T = ((double) s.brightness - 0.5) * 2.0 * 4.0;
    const float loudnessGain = (float) std::pow (10.0, (double) s.loudness * 8.0 * 0.05);
    const float a = s.compression * 5.5f;
    const float a5 = (a + 3.0f) * 0.25f;
    const float b = (a + 4.0f) / 5.0f;
    const float releaseMs = s.loudnessRelease * 40.0f;
    const double sideCorner = (double) s.lowCutStereo * 200.0;
    const int taps = tapsForQuality (s.quality);

    if (processedSampleRate <= 0.0)
        processedSampleRate = sourceSampleRate;

    const auto source = sourceBuffer;
    const int sourceLength = source->getNumSamples();
    const int sourceChannels = source->getNumChannels();
    const double rate = processedSampleRate;
    // Formed as rate * length / sourceRate: the quotient of the rates first would round
    // 48000 / 44100 * 44100 up to 48001.
    const int n = (int) std::ceil ((double) ((long double) rate * sourceLength / sourceSampleRate));

    auto output = std::make_shared<juce::AudioBuffer<float>> (2, n);
    output->clear();
    processedBuffer = output;

    // Selections arrive as fractions; keep them ordered and inside the track.
    double from = 0.0, to = 1.0;
    if (useSelection)
    {
        from = juce::jlimit (0.0, 1.0, selectionStart.load());
        to = juce::jlimit (0.0, 1.0, selectionEnd.load());
        if (to < from)
            std::swap (from, to);
    }
    const int start = useSelection ? (int) (n * from) : 0;
    const int end = useSelection ? (int) (n * to) : n;
    const int sourceStart = useSelection ? (int) (from * sourceLength) : 0;
    const int length = end - start;
    processedRangeStart = from;
    processedRangeEnd = to;

    stageProgress.store (0.0f);
    stageIndex.store (0);

    // Nothing to render: the silent result of the right length is ready at once.
    if (length <= 0 || sourceChannels == 0)
    {
        publishedStageProgress.store (0.0f);
        state.store (processedState);
        return;
    }

    float* out[2] = { output->getWritePointer (0), output->getWritePointer (1) };

    auto endStage = [this]
    {
        stageIndex.fetch_add (1);
        stageProgress.store (0.0f);
        publishedStageProgress.store (0.0f);
    };

    // Analog resampling
    setStatusText ("Analog resampling");
    bump (progressCounter);
    for (int c = 0; c < 2; ++c)
    {
        // A mono source feeds both sides; channels past the second are not used.
        const float* in = source->getReadPointer (std::min (c, sourceChannels - 1)) + sourceStart;
        juce::LagrangeInterpolator interpolator;
        interpolator.reset();
        interpolator.process (sourceSampleRate / rate, in, out[c] + start, length, sourceLength - sourceStart, 0);
        stageProgress.store (stageProgress.load() + 0.5f);
    }

    // Optical compression processing: announced, nothing to do.
    setStatusText ("Optical compression processing");
    stageIndex.fetch_add (1);
    bump (progressCounter);
    publishedStageProgress.store (0.0f);
    stageProgress.store (0.0f);
    endStage();

    // Normalisation processing
    setStatusText ("Normalisation processing");
    {
        const float level = nearPeakLevel.load (std::memory_order_relaxed);
        const float gain = normaliseGain.load (std::memory_order_relaxed);
        const float channelsForProgress = (float) std::max (1, numChannels);
        for (int c = 0; c < 2; ++c)
        {
            for (int j = start; j < end; ++j)
            {
                out[c][j] = MasteringChain::normalise (out[c][j], level, gain);
                const float progress = (float) j / (float) std::max (1, numSamples);
                stageProgress.store (progress, std::memory_order_relaxed);
                publishedStageProgress.store ((progress + 1.0f) * (float) c / channelsForProgress, std::memory_order_relaxed);
                bump (progressCounter);
            }
        }
    }
    endStage();

    // Signal processing
    setStatusText ("Signal processing");
    {
        BlockLowPassBank bank;
        bank.design (taps, rate, { f0, 100.0, 180.0, 360.0, 1000.0, 1800.0, 2500.0, 4000.0, 5000.0, 6500.0, 8000.0 });

        auto gainOf = [] (double db) { return (float) std::pow (10.0, db / 20.0); };
        const float g[numOfflineFilters] = { gainOf (L), gainOf (-L / 3.0), gainOf (B), 1.0f, gainOf (C), gainOf (-C),
                                             gainOf (C / 2.5), 1.0f, gainOf (0.3 * T), gainOf (0.6 * T), gainOf (0.6 * T) };

        DSP::Compressor<float> lowBand[2], midBand[2], highBand[2], upperKeyed[2], glue[2], midKeyed[2];
        DSP::Limiter<float> loudnessLim[2], peakLim[2];
        for (int c = 0; c < 2; ++c)
        {
            lowBand[c].setup (rate, 30.0f, 100.0f, -9.0f, a + 1.2f, 0.0f);
            midBand[c].setup (rate, 18.0f, 40.0f, -9.5f, a + 1.3f, 0.0f);
            highBand[c].setup (rate, 9.0f, 25.0f, -10.0f, a + 1.8f, 0.0f);
            upperKeyed[c].setup (rate, 20.0f, 200.0f, -2.8f, a5 * 1.4f, 0.2f);
            upperKeyed[c].setKnee (0.6f);
            glue[c].setup (rate, 13.0f, 100.0f, -1.9f, b + 1.6f, 0.5f);
            midKeyed[c].setup (rate, 7.0f, 120.0f, -1.8f, b + 1.1f, 0.0f);
            midKeyed[c].setKnee (0.8f);
            loudnessLim[c].setup (rate, releaseMs, -0.5f, 1.0f);
            loudnessLim[c].inputGain = loudnessGain;
            peakLim[c].setup (rate, 44.0f, -0.25f, 1.0f);
            peakLim[c].inputGain = 1.0f;
        }

        DSP::Biquad sideHP;
        sideHP.type = DSP::highPass;
        sideHP.q = 0.707;
        sideHP.gainDb = 0.0;
        sideHP.frequency = sideCorner / rate;
        sideHP.calculateCoefficients();
        DSP::Biquad sideShelf;
        sideShelf.type = DSP::highShelf;
        sideShelf.q = 0.707;
        sideShelf.gainDb = 3.0;
        sideShelf.frequency = 5000.0 / rate;
        sideShelf.calculateCoefficients();

        const MasteringChain::StereoStage stage { sideHP, sideShelf, loudnessLim, upperKeyed, peakLim, glue, midKeyed };

        // Low-pass outputs and the dry signal of one block, per channel.
        constexpr int block = BlockLowPassBank::blockSize;
        std::vector<float> lpStore ((size_t) (2 * numOfflineFilters * block)), dryStore ((size_t) (2 * block));
        float* lpLeft[numOfflineFilters];
        float* lpRight[numOfflineFilters];
        for (int k = 0; k < numOfflineFilters; ++k)
        {
            lpLeft[k] = lpStore.data() + (size_t) (k * block);
            lpRight[k] = lpStore.data() + (size_t) ((numOfflineFilters + k) * block);
        }
        float* lp[2][numOfflineFilters];
        std::copy (lpLeft, lpLeft + numOfflineFilters, lp[0]);
        std::copy (lpRight, lpRight + numOfflineFilters, lp[1]);
        float* dry[2] = { dryStore.data(), dryStore.data() + block };

        for (int blockStart = start; blockStart < end; blockStart += block)
        {
            const int n = std::min (block, end - blockStart);
            bank.process (out[0] + blockStart, out[1] + blockStart, n, lpLeft, lpRight, dry[0], dry[1]);

            for (int i = 0; i < n; ++i)
            {
                float mi[2], hi[2], y[2];
                for (int c = 0; c < 2; ++c)
                {
                    float* const* f = lp[c];
                    const float low = (f[1][i] - f[0][i]) * g[0] + (f[2][i] - f[1][i]) * g[1] + (f[3][i] - f[2][i]) * g[2];
                    const float mid = (f[4][i] - f[3][i]) * g[3] + (f[5][i] - f[4][i]) * g[4] + (f[6][i] - f[5][i]) * g[5]
                                      + (f[7][i] - f[6][i]) * g[6];
                    const float high = (f[8][i] - f[7][i]) * g[7] + (f[9][i] - f[8][i]) * g[8] + (f[10][i] - f[9][i]) * g[9]
                                       + (dry[c][i] - f[10][i]) * g[10];
                    const float Lo = lowBand[c].process (low);
                    mi[c] = midBand[c].process (mid);
                    hi[c] = highBand[c].process (high);
                    y[c] = Lo + mi[c] + hi[c];
                }

                MasteringChain::processStereo (stage, y[0], y[1], mi[0], hi[0], mi[1], hi[1]);
                const int j = blockStart + i;
                out[0][j] = y[0];
                out[1][j] = y[1];

                const float progress = (float) (j - start) / (float) length;
                stageProgress.store (progress, std::memory_order_relaxed);
                publishedStageProgress.store (progress, std::memory_order_relaxed);
                bump (progressCounter);
            }
        }
    }
    endStage();

    // Peak detection processing
    setStatusText ("Peak detection processing");
    float peak = 0.0f;
    if (s.truePeak && truePeakDetector == PeakDetector::oversampled)
    {
        const DSP::TruePeakDetector detector;
        for (int c = 0; c < 2; ++c)
        {
            peak = std::max (peak, detector.measure (out + c, 1, start, end));
            stageProgress.store (0.5f * (float) (c + 1), std::memory_order_relaxed);
            publishedStageProgress.store (0.5f * (float) (c + 1), std::memory_order_relaxed);
            bump (progressCounter);
        }
    }
    else if (s.truePeak)
    {
        for (int i = start + 1; i < end - 2; ++i)
        {
            for (int c = 0; c < 2; ++c)
                peak = interSamplePeak (out[c][i - 1], out[c][i], out[c][i + 1], out[c][i + 2], peak);
            const float progress = (float) (i - sourceStart) / (float) n;
            stageProgress.store (progress, std::memory_order_relaxed);
            publishedStageProgress.store (progress, std::memory_order_relaxed);
            bump (progressCounter);
        }
    }
    else
    {
        for (int j = start; j < end; ++j)
        {
            peak = std::max ({ peak, std::abs (out[0][j]), std::abs (out[1][j]) });
            const float progress = (float) (j - sourceStart) / (float) n;
            stageProgress.store (progress, std::memory_order_relaxed);
            publishedStageProgress.store (progress, std::memory_order_relaxed);
            bump (progressCounter);
        }
    }
    endStage();

    // Finalising: one gain puts the detected peak on the ceiling. A silent region (or a
    // true-peak region too short to scan) keeps its level.
    setStatusText ("Finalising");
    const float finalGain = peak > 0.0f ? (float) std::pow (10.0f, s.ceiling * 0.05f) / peak : 1.0f;
    const float channelsForProgress = (float) std::max (1, numChannels);
    for (int c = 0; c < 2; ++c)
    {
        setStatusText ("Finalising channel " + std::to_string (c));
        std::cout << "Finalising compress channel " << c << std::endl;
        for (int j = start; j < end; ++j)
        {
            out[c][j] = finalGain * out[c][j];
            stageProgress.store ((float) j / (float) std::max (1, numSamples), std::memory_order_relaxed);
            bump (progressCounter);
        }
        publishedStageProgress.store (stageProgress.load() / channelsForProgress + (float) c / channelsForProgress);
    }

    state.store (processedState);
}
