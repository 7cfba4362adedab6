#include "dsp/IntegratedLoudness.h"
#include "dsp/LowCutFilter.h"
#include "dsp/MeterTruePeakDetector.h"
#include "processor/BlockLowPassBank.h"
#include "processor/FastChain.h"
#include "processor/GroupFilterDesign.h"
#include "processor/KeptFront.h"
#include "processor/LoudnessTargetSearch.h"
#include "processor/MasteringRun.h"
#include "processor/MasteringChain.h"
#include "processor/OfflineChain.h"
#include "processor/ProcessorTypeI.h"
#include "processor/Resampling.h"
#include "processor/SampleLoops.h"
#include "processor/TargetStandIn.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>
#include <functional>
#include <iostream>
#include <optional>

namespace
{
constexpr int numOfflineFilters = 1 + offlineTuning.numSplitsAboveFirst;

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

// Progress is published every 4096 samples and at a stage's last sample: often enough for
// the bars to move smoothly, rare enough to cost nothing.
constexpr int progressStep = 4096;
inline bool showsProgressAt (int j, int start, int end) noexcept
{
    return ((j - start) & 4095) == 0 || j == end - 1;
}

// What every stage of one run reads: the settings, the source and the region of the output.
struct ProcessorTypeI::OfflineRun
{
    ChainSettings settings;
    std::shared_ptr<juce::AudioBuffer<float>> source;
    int sourceLength, sourceChannels;
    double rate;
    // Output length, the region [start, end) and where it begins in the source.
    int n, start, end, sourceStart, length;
    float* out[2];
    // Appended to the stage texts while a loudness search renders the region again.
    std::string pass;
    // For the signal stage: where to keep its work before the drive, or to replay it from.
    FastChain::Kept keep;
    FastChain::Replayed replayed;
};

bool ProcessorTypeI::showsProgress (const OfflineRun& run, int j) noexcept
{
    return showsProgressAt (j, run.start, run.end);
}

void ProcessorTypeI::stepProgress (float stageFraction, float shownFraction) noexcept
{
    stageProgress.store (stageFraction, std::memory_order_relaxed);
    publishedStageProgress.store (shownFraction, std::memory_order_relaxed);
    progressStepped();
}

void ProcessorTypeI::stepProgress (float stageFraction) noexcept
{
    stageProgress.store (stageFraction, std::memory_order_relaxed);
    progressStepped();
}

void ProcessorTypeI::endStage() noexcept
{
    stageIndex.fetch_add (1);
    stageProgress.store (0.0f);
    publishedStageProgress.store (0.0f);
}

MasteringSettings ProcessorTypeI::settingsFromControls() const
{
    MasteringSettings s;
    s.controls = controlTable.snapshot();
    s.targetLufs = controlTable.loudnessTarget();
    s.rate = processedSampleRate > 0.0 ? processedSampleRate : sourceSampleRate;
    const auto selection = getSelection();
    s.useSelection = selection.used;
    s.selectionStart = selection.start;
    s.selectionEnd = selection.end;
    s.match = getMatchCurve();
    return s;
}

// The passes of the run over the output buffer, in place: each render makes the normalised
// region again from the source, so every render gives the bits of the first.
class ProcessorTypeI::InMemoryPasses : public MasteringRun::Passes
{
public:
    InMemoryPasses (ProcessorTypeI& p, OfflineRun& r, bool searching)
        : processor (p), run (r), search (searching), signalStageIndex (p.stageIndex.load())
    {
        if (search)
            standIn.emplace (run.length, run.rate);
    }

    LoudnessTargetSearch::Measurement render (const ChainSettings& settings, bool measureLoudness, MasteringRun::Front front) override
    {
        renderAt (settings, front);
        if (stopped())
            return {};
        const float peak = processor.peakStage (run);
        run.pass.clear();
        if (! measureLoudness)
            return { -300.0, peak };
        const juce::AudioBuffer<float> rendered (run.out, 2, run.start, run.length);
        return { DSP::integratedLoudness (rendered, 0, run.length, run.rate), peak };
    }

    LoudnessTargetSearch::Measurement renderStandIn (const ChainSettings& settings, MasteringRun::Front front) override
    {
        jassert (standIn.has_value() && passes > 0);
        return standIn->render (settings, nullptr, nullptr, front);
    }

    bool stopped() const override { return processor.cancelRequested.load(); }

private:
    void renderAt (const ChainSettings& settings, MasteringRun::Front front)
    {
        // The per-sample reference evaluation has nothing to keep.
        if (processor.referenceEvaluation.load())
            front = MasteringRun::Front::make;
        bool unread = false;
        run.replayed = front == MasteringRun::Front::reuse ? kept.replay (unread) : FastChain::Replayed {};
        run.keep = front == MasteringRun::Front::keep ? kept.start (run.length) : FastChain::Kept {};
        if (passes++ > 0)
        {
            if (run.replayed == nullptr)
                processor.refillNormalised (run);
            processor.stageIndex.store (signalStageIndex);
        }
        else if (standIn)
            standIn->collect (run.out[0] + run.start, run.out[1] + run.start, 0, run.length);
        if (search)
            run.pass = ", loudness pass " + std::to_string (passes);
        run.settings = settings;
        processor.signalStage (run);
        if (run.keep != nullptr)
            kept.finish();
        if (unread && ! stopped())
        {
            // The kept file ran short: the render made in full after all.
            run.replayed = {};
            processor.refillNormalised (run);
            processor.signalStage (run);
        }
        run.keep = {};
        run.replayed = {};
    }

    ProcessorTypeI& processor;
    OfflineRun& run;
    const bool search;
    const int signalStageIndex;
    int passes = 0;
    std::optional<TargetStandIn> standIn;
    KeptFront kept { juce::TemporaryFile (".front").getFile() };
};

void ProcessorTypeI::process()
{
    process (fixedRunSettings ? *fixedRunSettings : settingsFromControls());
}

void ProcessorTypeI::process (const MasteringSettings& settings)
{
    // A cancelled run leaves the state it found: processed when there is a result to keep.
    const int stateBefore = state.load();
    lastRunCancelled.store (false);
    state.store (processingState);
    numStages.store (5);

    OfflineRun run {};
    run.settings = mapControls (settings.controls, offlineTuning);
    run.settings.match = settings.match;
    run.source = sourceBuffer;
    run.sourceLength = run.source->getNumSamples();
    run.sourceChannels = run.source->getNumChannels();
    const auto region = MasteringRegion::of (run.sourceLength, sourceSampleRate, settings);
    processedSampleRate = region.rate;
    run.rate = region.rate;
    run.n = region.n;
    run.start = region.start;
    run.end = region.end;
    run.sourceStart = region.sourceStart;
    run.length = region.end - region.start;

    // Published only when the run is complete, so a cancelled run leaves the previous master.
    auto output = std::make_shared<juce::AudioBuffer<float>> (2, run.n);
    output->clear();

    stageProgress.store (0.0f);
    stageIndex.store (0);

    const auto publish = [&]
    {
        processedBuffer = output;
        setProcessedRange (region.from, region.to);
        state.store (processedState);
    };

    // Nothing to render: the silent result of the right length is ready at once.
    if (run.length <= 0 || run.sourceChannels == 0)
    {
        publishedStageProgress.store (0.0f);
        publish();
        return;
    }

    run.out[0] = output->getWritePointer (0);
    run.out[1] = output->getWritePointer (1);

    // The request is looked at between stages and, in the long signal stage, between blocks.
    const auto target = settings.targetLufs;
    MasteringRun::Outcome outcome;
    const std::function<void()> stages[] = {
        [&] { resampleStage (run); },
        [&] { opticalStage(); },
        [&] { normaliseStage (run); },
        [&] {
            InMemoryPasses passes (*this, run, target.has_value());
            outcome = MasteringRun::run (run.settings, target, passes);
        },
        [&] { finaliseStage (run, outcome.finalGain); },
    };
    for (const auto& stage : stages)
    {
        if (cancelRequested.load())
            break;
        stage();
    }

    if (cancelRequested.load())
    {
        lastRunCancelled.store (true);
        state.store (stateBefore == processedState ? processedState : loadedState);
        return;
    }

    // Both sides of A/B over the region, once per run, for the loudness match and the target.
    const int sourceRegion = std::min (run.sourceLength - run.sourceStart,
                                       (int) std::lround (run.length * sourceSampleRate / run.rate));
    runLoudness.sourceLufs = DSP::integratedLoudness (*run.source, run.sourceStart, sourceRegion, sourceSampleRate);
    const float masterLufs = DSP::integratedLoudness (*output, run.start, run.length, run.rate);
    runLoudness.masterLufs = masterLufs;
    runLoudness.ceilingDb = run.settings.ceilingDb;
    runLoudness.truePeak = run.settings.truePeak;
    runLoudness.targetLufs = target ? *target : std::numeric_limits<float>::quiet_NaN();
    runLoudness.targetReached = target && LoudnessTargetSearch::landsOnTarget (masterLufs, *target);
    runLoudness.driveDb = target ? outcome.driveDb : 0.0f;
    runLoudness.renders = outcome.renders;
    publish();
}

void ProcessorTypeI::refillNormalised (OfflineRun& run)
{
    const float level = nearPeakLevel.load (std::memory_order_relaxed);
    const float gain = normaliseGain.load (std::memory_order_relaxed);
    resampleRegion (run);
    for (int c = 0; c < 2; ++c)
        SampleLoops::normalise (run.out[c] + run.start, run.length, level, gain);
}

void ProcessorTypeI::resampleStage (OfflineRun& run)
{
    setStatusText ("Analog resampling");
    progressStepped();
    resampleRegion (run);
    stageProgress.store (1.0f);
}

void ProcessorTypeI::resampleRegion (OfflineRun& run)
{
    // Pulled in the chain's blocks, as the command's streamed run pulls it, for the same bits.
    // A mono source feeds both sides; channels past the second are not used.
    const auto& source = *run.source;
    Resampling::Stream stream (sourceSampleRate, run.rate, run.sourceStart, run.sourceLength, OfflineChain::blockSize,
                               [&source] (float* const* into, long long first, int count)
                               {
                                   for (int c = 0; c < 2; ++c)
                                   {
                                       const float* p = source.getReadPointer (std::min (c, source.getNumChannels() - 1));
                                       std::copy (p + first, p + first + count, into[c]);
                                   }
                                   return true;
                               });
    for (int done = 0; done < run.length; done += OfflineChain::blockSize)
        stream.pull (run.out[0] + run.start + done, run.out[1] + run.start + done,
                     std::min (OfflineChain::blockSize, run.length - done));
}

// Announced, nothing to do; it advances the stage index twice.
void ProcessorTypeI::opticalStage()
{
    setStatusText ("Optical compression processing");
    stageIndex.fetch_add (1);
    progressStepped();
    publishedStageProgress.store (0.0f);
    stageProgress.store (0.0f);
    endStage();
}

void ProcessorTypeI::normaliseStage (OfflineRun& run)
{
    setStatusText ("Normalisation processing");
    const float level = nearPeakLevel.load (std::memory_order_relaxed);
    const float gain = normaliseGain.load (std::memory_order_relaxed);
    const float channelsForProgress = (float) std::max (1, numChannels);
    for (int c = 0; c < 2; ++c)
        for (int j = run.start; j < run.end; j += progressStep)
        {
            SampleLoops::normalise (run.out[c] + j, std::min (progressStep, run.end - j), level, gain);
            const float progress = (float) j / (float) std::max (1, numSamples);
            stepProgress (progress, (progress + 1.0f) * (float) c / channelsForProgress);
        }
    endStage();
}

void ProcessorTypeI::signalStage (OfflineRun& run)
{
    setStatusText ("Signal processing" + run.pass);
    const auto& s = run.settings;

    if (! referenceEvaluation.load())
    {
        OfflineChain chain (s, run.rate);
        chain.process (run.out[0] + run.start, run.out[1] + run.start, run.length, [&] (int done)
        {
            const float progress = (float) done / (float) run.length;
            stepProgress (progress, progress);
            return ! cancelRequested.load (std::memory_order_relaxed);
        }, run.keep, run.replayed);
        endStage();
        return;
    }

    std::vector<double> splits { s.firstSplitHz };
    splits.insert (splits.end(), offlineTuning.splitsAboveFirst.begin(),
                   offlineTuning.splitsAboveFirst.begin() + offlineTuning.numSplitsAboveFirst);

    const auto& g = s.bandGains;

    DSP::Compressor<float> lowBand[2], midBand[2], highBand[2], upperKeyed[2], glue[2], midKeyed[2];
    DSP::Limiter<float> loudnessLim[2], peakLim[2];
    DSP::Biquad sideHP, sideShelf;
    const MasteringChain::Stages stages { lowBand, midBand, highBand, upperKeyed, glue, midKeyed,
                                          loudnessLim, peakLim, sideHP, sideShelf };
    MasteringChain::setUp (stages, s, offlineTuning, run.rate);

    BlockLowPassBank bank;
    bank.design (s.taps, run.rate, splits);
    DSP::LowCutFilter lowCut (s.lowCutHz, run.rate), dcBlock (lowCutFloorHz, run.rate);
    const auto stage = stages.stereo();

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

    // The region followed by the chain's latency of silence, so that its last samples come out
    // and sample k of the region lands on sample k of the master, as the fast chain does.
    const int latency = MasteringChain::latency (stages, s.taps);
    const int total = run.length + latency;
    std::vector<float> extended[2];
    for (int c = 0; c < 2; ++c)
    {
        extended[c].assign ((size_t) total, 0.0f);
        std::copy (run.out[c] + run.start, run.out[c] + run.end, extended[c].begin());
    }
    float* const out[2] = { extended[0].data(), extended[1].data() };

    for (int blockStart = 0; blockStart < total && ! cancelRequested.load (std::memory_order_relaxed); blockStart += block)
    {
        const int n = std::min (block, total - blockStart);
        lowCut.process (out[0] + blockStart, out[1] + blockStart, n);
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
            dcBlock.process (0, y, 1);
            dcBlock.process (1, y + 1, 1);
            const int j = blockStart + i;
            out[0][j] = y[0];
            out[1][j] = y[1];

            const float progress = (float) j / (float) total;
            stepProgress (progress, progress);
        }
    }
    for (int c = 0; c < 2; ++c)
        std::copy (out[c] + latency, out[c] + total, run.out[c] + run.start);
    endStage();
}

float ProcessorTypeI::peakStage (OfflineRun& run)
{
    setStatusText ("Peak detection processing" + run.pass);
    float* const* out = run.out;
    float peak = 0.0f;
    if (run.settings.truePeak && truePeakDetector == PeakDetector::oversampled)
    {
        const DSP::MeterTruePeakDetector detector (run.rate);
        for (int c = 0; c < 2; ++c)
        {
            peak = std::max (peak, detector.measure (out + c, 1, run.start, run.end));
            stepProgress (0.5f * (float) (c + 1), 0.5f * (float) (c + 1));
        }
    }
    else if (run.settings.truePeak)
    {
        // The curve wants a neighbour before and two after; at the region's edges the samples
        // outside count as silence, so no sample of a short region escapes the final gain.
        const auto at = [&] (int c, int i) { return i >= run.start && i < run.end ? out[c][i] : 0.0f; };
        for (int i = run.start; i < run.end - 1; ++i)
        {
            for (int c = 0; c < 2; ++c)
                peak = interSamplePeak (at (c, i - 1), out[c][i], out[c][i + 1], at (c, i + 2), peak);
            if (showsProgress (run, i) || i == run.end - 2)
            {
                const float progress = (float) (i - run.sourceStart) / (float) run.n;
                stepProgress (progress, progress);
            }
        }
        for (int c = 0; c < 2; ++c)
            peak = std::max (peak, std::abs (out[c][run.end - 1]));
    }
    else
    {
        for (int j = run.start; j < run.end; j += progressStep)
        {
            const int m = std::min (progressStep, run.end - j);
            peak = SampleLoops::peak (out[1] + j, m, SampleLoops::peak (out[0] + j, m, peak));
            const float progress = (float) (j - run.sourceStart) / (float) run.n;
            stepProgress (progress, progress);
        }
    }
    endStage();
    return peak;
}

// One gain over the region.
void ProcessorTypeI::finaliseStage (OfflineRun& run, float finalGain)
{
    setStatusText ("Finalising");
    const float channelsForProgress = (float) std::max (1, numChannels);
    for (int c = 0; c < 2; ++c)
    {
        setStatusText ("Finalising channel " + std::to_string (c));
        diagnostics() << "Finalising compress channel " << c << std::endl;
        for (int j = run.start; j < run.end; j += progressStep)
        {
            // A master gone wrong is refused by the export writer, which checks every sample.
            SampleLoops::scaleFinite (run.out[c] + j, std::min (progressStep, run.end - j), finalGain);
            stepProgress ((float) j / (float) std::max (1, numSamples));
        }
        publishedStageProgress.store (stageProgress.load() / channelsForProgress + (float) c / channelsForProgress);
    }
}
