#include "cli/StreamingRender.h"

#include "base/ControlTable.h"
#include "base/HelperThread.h"
#include "base/RegularFile.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/MeterTruePeakDetector.h"
#include "engine/IProcessor.h"
#include "engine/LevelHistogram.h"
#include "export/ExportStream.h"
#include "base/TemporaryFileGuard.h"
#include "processor/ChainSettings.h"
#include "processor/MasteringChain.h"
#include "processor/LoudnessTargetSearch.h"
#include "processor/MasteringRun.h"
#include "processor/OfflineChain.h"
#include "processor/Resampling.h"

#include <cmath>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Frames per piece: a multiple of the chain's block, so the chain sees the blocks a whole
// region gives it.
constexpr int pieceFrames = 8 * OfflineChain::blockSize;

// The loops over every sample of the track, four samples at a time where the machine has the
// vectors, each lane doing what the one-sample form does.

// MasteringChain::normalise of every sample.
void normaliseBlock (float* x, int n, float level, float gain) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max()), sign = _mm_set1_ps (-0.0f);
    const __m128 up = _mm_set1_ps (level), down = _mm_set1_ps (-level), g = _mm_set1_ps (gain);
    for (; i + 4 <= n; i += 4)
    {
        __m128 v = _mm_loadu_ps (x + i);
        v = _mm_and_ps (v, _mm_cmple_ps (_mm_andnot_ps (sign, v), largest));
        // std::min (v, level) and std::max (v, -level), chosen by the sign as the one-sample form does.
        const __m128 positive = _mm_cmpgt_ps (v, _mm_setzero_ps());
        v = _mm_or_ps (_mm_and_ps (positive, _mm_min_ps (up, v)), _mm_andnot_ps (positive, _mm_max_ps (down, v)));
        _mm_storeu_ps (x + i, _mm_mul_ps (v, g));
    }
#endif
    for (; i < n; ++i)
        x[i] = MasteringChain::normalise (x[i], level, gain);
}

// The largest of peak and the samples' magnitudes.
float peakOf (const float* x, int n, float peak) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps (-0.0f);
    __m128 p = _mm_set1_ps (peak);
    for (; i + 4 <= n; i += 4)
        p = _mm_max_ps (_mm_andnot_ps (sign, _mm_loadu_ps (x + i)), p);
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, p);
    peak = std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
#endif
    for (; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// Multiplies every sample by gain; false when any product is not a number or infinite.
bool scaleFinite (float* x, int n, float gain) noexcept
{
    int i = 0;
    bool finite = true;
#if defined(__SSE2__)
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max()), sign = _mm_set1_ps (-0.0f);
    const __m128 g = _mm_set1_ps (gain);
    __m128 ok = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_mul_ps (g, _mm_loadu_ps (x + i));
        ok = _mm_and_ps (ok, _mm_cmple_ps (_mm_andnot_ps (sign, v), largest));
        _mm_storeu_ps (x + i, v);
    }
    finite = _mm_movemask_ps (ok) == 0xf;
#endif
    for (; i < n; ++i)
    {
        x[i] = gain * x[i];
        finite = finite && std::isfinite (x[i]);
    }
    return finite;
}
}

namespace
{
// The streamed passes of one run, each a call of the render's chain pass.
class StreamedPasses final : public MasteringRun::Passes
{
public:
    using Render = std::function<LoudnessTargetSearch::Measurement (const ChainSettings&, bool measureLoudness)>;
    StreamedPasses (Render r, std::function<bool()> s) : pass (std::move (r)), failed (std::move (s)) {}

    LoudnessTargetSearch::Measurement render (const ChainSettings& settings, bool measureLoudness) override
    {
        return pass (settings, measureLoudness);
    }
    void renderAgain (const ChainSettings& settings) override { pass (settings, false); }
    bool stopped() const override { return failed(); }

private:
    Render pass;
    std::function<bool()> failed;
};
}

StreamingRender::StreamingRender (const juce::File& input)
{
    if (! isRegularFile (input))
    {
        layout.error = "it is not a regular file";
        return;
    }
    stream = std::make_unique<juce::FileInputStream> (input);
    if (stream->failedToOpen())
    {
        layout.error = "the file cannot be opened (" + stream->getStatus().getErrorMessage() + ")";
        return;
    }
    layout = PcmFileDecoder::findLayout (*stream);
    if (layout.isValid() && layout.numFrames > std::numeric_limits<int>::max())
        layout.error = "the file is too long (more than 2147483647 samples per channel)";
    if (layout.isValid() && layout.numFrames <= 0)
        layout.error = "the file holds no samples";
    if (layout.isValid())
        piece.setSize (layout.numChannels, pieceFrames);
}

StreamingRender::~StreamingRender() = default;

bool StreamingRender::handles (const juce::File& input)
{
    if (! isRegularFile (input))
        return false;
    juce::FileInputStream s (input);
    return ! s.failedToOpen() && PcmFileDecoder::recognises (s);
}

bool StreamingRender::read (juce::int64 first, int n)
{
    return read (first, n, piece);
}

bool StreamingRender::read (juce::int64 first, int n, juce::AudioBuffer<float>& into)
{
    auto from = layout;
    from.dataStart += first * layout.numChannels * layout.bytesPerSample;
    return PcmFileDecoder::decode (*stream, from, into, n, [] (int, int) {});
}

AudioAnalysis StreamingRender::analyse()
{
    AudioAnalysis::Meter meter (layout.numChannels, layout.sampleRate);
    for (juce::int64 first = 0; first < layout.numFrames; first += pieceFrames)
    {
        const int n = (int) std::min ((juce::int64) pieceFrames, layout.numFrames - first);
        if (! read (first, n))
        {
            layout.error = "the file could not be read";
            return {};
        }
        meter.add (piece.getArrayOfReadPointers(), n);
    }
    return meter.result();
}

// One render's request, result and region, the source's level and the float file the chain
// passes write and the final pass reads.
struct StreamingRender::Job
{
    const Request& request;
    const juce::File& output;
    Result& result;
    const MasteringRegion where;
    float level, gain;
    juce::TemporaryFile floats;

    void progress (const std::string& stage, float fraction) const
    {
        if (request.progress)
            request.progress (stage, fraction);
    }
};

juce::String StreamingRender::measureLevel (Job& job)
{
    const int sourceLength = (int) layout.numFrames;
    const int channels = layout.numChannels;
    const double sourceRate = layout.sampleRate;
    // The level of the whole source, as the loader reads it; the source's figures beside it.
    // A helper thread measures each piece (or counts its second and later channels) while this
    // one decodes the next into the other buffer and counts the first channel; the counts of
    // the two add up to the histogram of the whole.
    job.progress ("Level analysis", 0.0f);
    auto histogram = std::make_unique<LevelHistogram>();
    auto otherChannels = std::make_unique<LevelHistogram>();
    std::optional<AudioAnalysis::Meter> sourceMeter;
    if (job.request.measure)
        sourceMeter.emplace (channels, sourceRate);
    {
        juce::AudioBuffer<float> spare (channels, pieceFrames);
        juce::AudioBuffer<float>* current = &piece;
        juce::AudioBuffer<float>* next = &spare;
        HelperThread helper;
        if (! read (0, std::min (pieceFrames, sourceLength), *current))
            return "the source could not be read";
        for (int first = 0; first < sourceLength; first += pieceFrames)
        {
            const int n = std::min (pieceFrames, sourceLength - first);
            helper.start ([&, n]
                          {
                              if (sourceMeter)
                                  sourceMeter->add (current->getArrayOfReadPointers(), n);
                              else
                                  for (int c = 1; c < channels; ++c)
                                      otherChannels->add (current->getReadPointer (c), n);
                          });
            const int nextFirst = first + pieceFrames;
            const bool readNext = nextFirst >= sourceLength || read (nextFirst, std::min (pieceFrames, sourceLength - nextFirst), *next);
            histogram->add (current->getReadPointer (0), n);
            if (sourceMeter)
                for (int c = 1; c < channels; ++c)
                    histogram->add (current->getReadPointer (c), n);
            helper.wait();
            if (! readNext)
                return "the source could not be read";
            std::swap (current, next);
            job.progress ("Level analysis", (float) (first + n) / (float) sourceLength);
        }
    }
    for (int bin = 0; bin < LevelHistogram::numBins; ++bin)
        histogram->bins[bin] += otherChannels->bins[bin];
    histogram->total += otherChannels->total;
    if (sourceMeter)
        job.result.source = sourceMeter->result();
    const IProcessor defaults;
    job.level = histogram->level (channels, sourceLength, defaults.nearPeakFraction);
    job.gain = defaults.targetPeak / job.level;
    return {};
}

juce::String StreamingRender::chainPass (Job& job, const ChainSettings& passSettings, float& peak, DSP::LoudnessMeter* loudness,
                                        float progressFrom, float progressTo)
{
    const int sourceLength = (int) layout.numFrames;
    const double sourceRate = layout.sampleRate;
    const double rate = job.where.rate;
    const int sourceStart = job.where.sourceStart, length = job.where.length;
    const float level = job.level, gain = job.gain;
    auto& floats = job.floats;
    const DSP::MeterTruePeakDetector detector (rate);
    peak = 0.0f;
    if (length <= 0)
        return {};
    floats.getFile().deleteFile();
    auto floatsOut = floats.getFile().createOutputStream (1 << 20);
    if (floatsOut == nullptr || floatsOut->failedToOpen())
        return "no temporary file can be created in that folder (is it writable?)";

    OfflineChain chain (passSettings, rate);
    bool unread = false;
    // The source's frames read a piece at a time, mono to both sides; the stream pulls them in
    // the chain's blocks, as the in-memory run does.
    Resampling::Stream source (sourceRate, rate, sourceStart, sourceLength, OfflineChain::blockSize,
                               [this] (float* const* into, long long first, int count)
                               {
                                   for (int done = 0; done < count; done += pieceFrames)
                                   {
                                       const int k = std::min (pieceFrames, count - done);
                                       if (! read (first + done, k))
                                           return false;
                                       for (int c = 0; c < 2; ++c)
                                       {
                                           const float* p = piece.getReadPointer (std::min (c, piece.getNumChannels() - 1));
                                           std::copy (p, p + k, into[c] + done);
                                       }
                                   }
                                   return true;
                               });

    std::optional<DSP::MeterTruePeakDetector::Stream> truePeaks[2];
    if (passSettings.truePeak)
        for (auto& t : truePeaks)
            t.emplace (detector);
    // [helper thread] the next m frames of the region, normalised.
    auto fill = [&] (float* left, float* right, int m)
    {
        float* out[2] = { left, right };
        if (! source.pull (left, right, m))
            return ! (unread = true);
        for (int c = 0; c < 2; ++c)
            normaliseBlock (out[c], m, level, gain);
        return true;
    };

    // [this thread] the finished blocks: their peak, and into the file.
    int done = 0;
    auto drain = [&] (const float* left, const float* right, int m)
    {
        if (loudness != nullptr)
        {
            float* channels[2] = { const_cast<float*> (left), const_cast<float*> (right) };
            loudness->process (juce::AudioBuffer<float> (channels, 2, m));
        }
        if (passSettings.truePeak)
        {
            truePeaks[0]->add (left, m);
            truePeaks[1]->add (right, m);
        }
        else
        {
            peak = peakOf (left, m, peak);
            peak = peakOf (right, m, peak);
        }
        if (! floatsOut->write (left, (size_t) m * sizeof (float)) || ! floatsOut->write (right, (size_t) m * sizeof (float)))
            return false;
        done += m;
        job.progress ("Signal processing", progressFrom + (progressTo - progressFrom) * (float) done / (float) length);
        return true;
    };

    if (! chain.stream (length, fill, drain))
        return unread ? "the source could not be read" : "the temporary file could not be written (is the disk full?)";
    if (passSettings.truePeak)
        peak = std::max (truePeaks[0]->peak(), truePeaks[1]->peak());
    floatsOut->flush();
    if (floatsOut->getStatus().failed())
        return "the temporary file could not be written (is the disk full?)";
    return {};
}

juce::String StreamingRender::writeMaster (Job& job, float finalGain, DSP::LoudnessMeter* masterLoudness)
{
    const auto& request = job.request;
    const double rate = job.where.rate;
    const int n = job.where.n, start = job.where.start, end = job.where.end, length = job.where.length;
    juce::AudioBuffer<float> region (2, pieceFrames);
    ExportStream file (job.output, request.settings, rate, 2, n);
    if (file.getError().isNotEmpty())
        return file.getError();
    std::optional<AudioAnalysis::Meter> masterMeter;
    if (request.measure)
        masterMeter.emplace (2, rate);
    // The samples as written, for the master's figures: the region's blocks are measured on
    // the helper thread while the next one is written, so two of them are kept.
    juce::AudioBuffer<float> asRead[2] { juce::AudioBuffer<float> (masterMeter ? 2 : 0, masterMeter ? pieceFrames : 0),
                                         juce::AudioBuffer<float> (masterMeter ? 2 : 0, masterMeter ? pieceFrames : 0) };
    auto written = [&] (int slot) { return masterMeter ? asRead[slot].getArrayOfWritePointers() : nullptr; };
    auto write = [&] (const juce::AudioBuffer<float>& from, int m, int slot)
    {
        return file.write (from.getArrayOfReadPointers(), m, written (slot));
    };
    auto measure = [&] (int slot, int m)
    {
        if (masterMeter)
            masterMeter->add (asRead[slot].getArrayOfReadPointers(), m);
    };
    auto writeSilence = [&] (int count)
    {
        region.clear();
        for (int done = 0; done < count; done += pieceFrames)
        {
            const int m = std::min (pieceFrames, count - done);
            if (! write (region, m, 0))
                return false;
            measure (0, m);
        }
        return true;
    };

    if (! writeSilence (start))
        return "writing failed (is the disk full?)";
    if (length > 0)
    {
        juce::FileInputStream floatsIn (job.floats.getFile());
        if (floatsIn.failedToOpen())
            return "the temporary file could not be read";

        // The float file holds the region in the chain's blocks, each channel's samples of a
        // block after the other's. A helper thread reads and scales the next block while this
        // one dithers, rounds and writes the current.
        // The threads meet once a piece (several of the chain's blocks).
        enum class Fetched { ok, unread, notFinite };
        constexpr int block = pieceFrames;
        juce::AudioBuffer<float> staged[2] { juce::AudioBuffer<float> (2, block), juce::AudioBuffer<float> (2, block) };
        auto fetch = [&] (int first, juce::AudioBuffer<float>& into)
        {
            const int end = std::min (block, length - first);
            for (int from = 0; from < end; from += OfflineChain::blockSize)
            {
                const int m = std::min (OfflineChain::blockSize, end - from);
                for (int c = 0; c < 2; ++c)
                {
                    float* x = into.getWritePointer (c) + from;
                    if (floatsIn.read (x, (int) ((size_t) m * sizeof (float))) != (int) ((size_t) m * sizeof (float)))
                        return Fetched::unread;
                    // A master gone wrong is never written as if it were music.
                    if (! scaleFinite (x, m, finalGain))
                        return Fetched::notFinite;
                }
                if (masterLoudness != nullptr)
                {
                    float* channels[2] = { into.getWritePointer (0) + from, into.getWritePointer (1) + from };
                    masterLoudness->process (juce::AudioBuffer<float> (channels, 2, m));
                }
            }
            return Fetched::ok;
        };
        auto failed = [&] (Fetched f)
        {
            return juce::String (f == Fetched::unread ? "the temporary file could not be read"
                                                      : "the master holds samples that are not numbers (NaN or infinity); nothing was written");
        };

        Fetched current = fetch (0, staged[0]);
        if (current != Fetched::ok)
            return failed (current);
        HelperThread helper;
        int unmeasured = 0; // frames of the block written last, in asRead[(b - 1) % 2]
        for (int done = 0, b = 0; done < length; done += block, ++b)
        {
            Fetched next = Fetched::ok;
            const bool more = done + block < length;
            helper.start ([&, b, more, unmeasured]
                          {
                              if (unmeasured > 0)
                                  measure ((b + 1) % 2, unmeasured);
                              if (more)
                                  next = fetch (done + block, staged[(b + 1) % 2]);
                          });
            const int m = std::min (block, length - done);
            const bool ok = write (staged[b % 2], m, b % 2);
            helper.wait();
            if (! ok)
                return "writing failed (is the disk full?)";
            if (next != Fetched::ok)
                return failed (next);
            unmeasured = m;
            job.progress ("Finalising", (float) (done + m) / (float) length);
        }
        measure ((((length + block - 1) / block) - 1) % 2, unmeasured);
    }
    if (! writeSilence (n - end))
        return "writing failed (is the disk full?)";
    if (! file.commit())
        return file.getError();
    if (masterMeter)
        job.result.master = masterMeter->result();
    return {};
}

StreamingRender::Result StreamingRender::render (const juce::File& output, const Request& request)
{
    Result result;
    auto fail = [&result, &output] (const juce::String& why)
    {
        result.error = "Could not save " + output.getFullPathName() + ": " + why;
        return result;
    };
    // The chain's output of the region goes a block at a time into a float file beside the output.
    Job job { request, output, result, MasteringRegion::of ((int) layout.numFrames, layout.sampleRate, request.mastering), 1.0f, 1.0f,
              juce::TemporaryFile (output.getSiblingFile (output.getFileName() + ".floats"), juce::TemporaryFile::useHiddenFile) };
    const TemporaryFileGuard floatsGuard (job.floats.getFile());
    if (const auto why = measureLevel (job); why.isNotEmpty())
        return fail (why);

    const int length = job.where.length;
    auto settings = mapControls (request.mastering.controls, offlineTuning);
    settings.match = request.mastering.match;
    // A region with nothing in it has no loudness to search for.
    const auto target = length > 0 ? request.mastering.targetLufs : std::nullopt;
    const int mostPasses = target ? LoudnessTargetSearch::maximumRenders + 1 : 1;
    int passes = 0;
    juce::String failure;
    StreamedPasses streamed ([&] (const ChainSettings& passSettings, bool measureLoudness)
                             {
                                 std::unique_ptr<DSP::LoudnessMeter> loudness;
                                 if (measureLoudness)
                                 {
                                     loudness = std::make_unique<DSP::LoudnessMeter>();
                                     loudness->prepare (job.where.rate, 0);
                                 }
                                 float peak = 0.0f;
                                 const float from = (float) passes / (float) mostPasses;
                                 ++passes;
                                 failure = chainPass (job, passSettings, peak, loudness.get(), from, (float) passes / (float) mostPasses);
                                 return LoudnessTargetSearch::Measurement { loudness ? (double) loudness->integrated : -300.0, peak };
                             },
                             [&] { return failure.isNotEmpty(); });
    const auto outcome = MasteringRun::run (settings, target, streamed);
    if (failure.isNotEmpty())
        return fail (failure);
    std::unique_ptr<DSP::LoudnessMeter> masterLoudness;
    if (target)
    {
        result.target.driveDb = outcome.driveDb;
        result.target.renders = outcome.renders;
        masterLoudness = std::make_unique<DSP::LoudnessMeter>();
        masterLoudness->prepare (job.where.rate, 0);
    }

    if (const auto why = writeMaster (job, outcome.finalGain, masterLoudness.get()); why.isNotEmpty())
        return fail (why);
    if (masterLoudness != nullptr)
    {
        result.target.masterLufs = masterLoudness->integrated;
        result.target.reached = LoudnessTargetSearch::landsOnTarget (masterLoudness->integrated, *target);
    }
    return result;
}
