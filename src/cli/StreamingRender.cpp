/*
 * Masters a PCM file a piece at a time instead of loading the source whole. The source's level is
 * measured first, then the region runs through the chain into a temporary float file, and that
 * file is read back with the final gain into the output. A Job carries the level, the gain and the
 * temporary files between these stages, so their order matters. render() goes through them in one
 * call, with a loudness search when there is a target; Steps hands the same stages to a caller one
 * by one. Errors come back as text, and an empty string means success.
 */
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
#include "processor/KeptFront.h"
#include "processor/LoudnessTargetSearch.h"
#include "processor/MasteringRun.h"
#include "processor/OfflineChain.h"
#include "processor/Resampling.h"
#include "processor/SampleLoops.h"
#include "processor/TargetStandIn.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>


namespace
{
// Frames per piece: a multiple of the chain's block, so the chain sees the blocks a whole
// region gives it.
constexpr int pieceFrames = 8 * OfflineChain::blockSize;
}

namespace
{
// The streamed passes of one run, each a call of the render's chain pass.
class StreamedPasses final : public MasteringRun::Passes
{
public:
    using Render = std::function<LoudnessTargetSearch::Measurement (const ChainSettings&, bool measureLoudness, TargetStandIn*,
                                                                    MasteringRun::Front)>;
    StreamedPasses (Render r, std::function<bool()> s, const MasteringRegion& where, bool searching)
        : pass (std::move (r)), failed (std::move (s))
    {
        if (searching)
            collecting = &standIn.emplace (where.length, where.rate);
    }

    LoudnessTargetSearch::Measurement render (const ChainSettings& settings, bool measureLoudness, MasteringRun::Front front) override
    {
        // The first pass's input is the stand-in's.
        return pass (settings, measureLoudness, std::exchange (collecting, nullptr), front);
    }
    // Needs an object made with searching set and one render() already done: standIn is
    // dereferenced unchecked, and its input comes from that first pass.
    LoudnessTargetSearch::Measurement renderStandIn (const ChainSettings& settings, MasteringRun::Front front) override
    {
        return standIn->render (settings, nullptr, nullptr, front);
    }
    // A Measurement has no room for an error, so a failed pass is reported through this call.
    bool stopped() const override { return failed(); }

private:
    Render pass;
    std::function<bool()> failed;
    std::optional<TargetStandIn> standIn;
    TargetStandIn* collecting = nullptr;
};
}

// Does not throw on a bad input; the reason is left in layout.error, which the caller has to look
// at before reading. After the two early returns there is no usable stream.
StreamingRender::StreamingRender (const juce::File& input)
{
    // Tested before opening, because opening a named pipe can block until something writes to it.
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
    // Later stages hold frame counts and positions as int, so a longer file has to be turned away
    // here before numFrames is cast.
    if (layout.isValid() && layout.numFrames > std::numeric_limits<int>::max())
        layout.error = "the file is too long (more than 2147483647 samples per channel)";
    // The level measurement reads a first piece unconditionally, so an empty file must not get
    // that far.
    if (layout.isValid() && layout.numFrames <= 0)
        layout.error = "the file holds no samples";
    if (layout.isValid())
        piece.setSize (layout.numChannels, pieceFrames);
}

StreamingRender::~StreamingRender() = default;

// Opens a stream of its own and keeps nothing; a file that cannot be opened gives false, not an
// error.
bool StreamingRender::handles (const juce::File& input)
{
    if (! isRegularFile (input))
        return false;
    juce::FileInputStream s (input);
    return ! s.failedToOpen() && PcmFileDecoder::recognises (s);
}

// Overwrites the shared piece buffer, so whatever an earlier call left there must be used or
// copied first.
bool StreamingRender::read (juce::int64 first, int n)
{
    return read (first, n, piece);
}

// Frames first to first + n - 1 are decoded; n is not checked against the file's length here, so
// callers cap it.
bool StreamingRender::read (juce::int64 first, int n, juce::AudioBuffer<float>& into)
{
    auto from = layout;
    // The start is moved in a copy of the layout, which lets decode begin anywhere. With 2
    // channels of 3 bytes, frame 1000 starts 6000 bytes into the data. first is 64-bit, which
    // keeps the product from overflowing on large files.
    from.dataStart += first * layout.numChannels * layout.bytesPerSample;
    return PcmFileDecoder::decode (*stream, from, into, n, [] (int, int) {});
}

// A read failure returns an empty analysis and sets layout.error, so the result means nothing
// until that error has been checked.
AudioAnalysis StreamingRender::analyse()
{
    AudioAnalysis::Meter meter (layout.numChannels, layout.sampleRate);
    for (juce::int64 first = 0; first < layout.numFrames; first += pieceFrames)
    {
        // The last piece is cut to what remains: a file of 2.5 pieces is read as two full ones and
        // a half.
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
    // These are references, so what they name must outlive the job. The initialiser of front reads
    // output, which therefore has to be declared before it.
    const juce::File& output;
    Result& result;
    const MasteringRegion where;
    // gain is derived from level, so the two are changed together. Both start at 1 and mean
    // nothing until measureLevel or Steps::setLevel has run.
    float level, gain;
    juce::TemporaryFile floats;
    // A loudness target's first render's work before the drive, which the later ones replay.
    KeptFront front { juce::TemporaryFile (output.getSiblingFile (output.getFileName() + ".front"), juce::TemporaryFile::useHiddenFile)
                          .getFile() };

    void progress (const std::string& stage, float fraction) const
    {
        if (request.progress)
            request.progress (stage, fraction);
    }
};

// Fills job.level and job.gain, which chainPass normalises with, and the source's figures when
// asked for. It covers every channel and frame of the source, even where the region is shorter.
juce::String StreamingRender::measureLevel (Job& job)
{
    const int sourceLength = (int) layout.numFrames;
    const int channels = layout.numChannels;
    const double sourceRate = layout.sampleRate;
    // The level of the whole source, as the loader reads it; the source's figures beside it.
    // A helper thread counts each piece's second and later channels (and measures its loudness)
    // while this one decodes the next into the other buffer, counts the first channel (and
    // reads the peaks); the counts of the two add up to the histogram of the whole.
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
        // The first piece is read ahead of the loop, so that each turn starts with current filled
        // and just has to fetch the one after.
        if (! read (0, std::min (pieceFrames, sourceLength), *current))
            return "the source could not be read";
        for (int first = 0; first < sourceLength; first += pieceFrames)
        {
            const int n = std::min (pieceFrames, sourceLength - first);
            // current is captured by reference, so the buffers must not be swapped before wait().
            // Meanwhile this thread writes to *next alone. The meter is fed from both threads at
            // once, its loudness here and its peaks below.
            helper.start ([&, n]
                          {
                              if (sourceMeter)
                                  sourceMeter->addLoudness (current->getArrayOfReadPointers(), n);
                              for (int c = 1; c < channels; ++c)
                                  otherChannels->add (current->getReadPointer (c), n);
                          });
            const int nextFirst = first + pieceFrames;
            // On the last piece there is nothing left to fetch and this counts as success: with
            // 2.5 pieces, the third turn's nextFirst is 3 pieces, past the end.
            const bool readNext = nextFirst >= sourceLength || read (nextFirst, std::min (pieceFrames, sourceLength - nextFirst), *next);
            histogram->add (current->getReadPointer (0), n);
            if (sourceMeter)
                sourceMeter->addPeaks (current->getArrayOfReadPointers(), n);
            // Waits before acting on a failed read, since the helper still uses this scope's
            // buffers, histogram and meter.
            helper.wait();
            if (! readNext)
                return "the source could not be read";
            std::swap (current, next);
            job.progress ("Level analysis", (float) (first + n) / (float) sourceLength);
        }
    }
    // For a mono source the other histogram is empty and this adds zeros.
    for (int bin = 0; bin < LevelHistogram::numBins; ++bin)
        histogram->bins[bin] += otherChannels->bins[bin];
    histogram->total += otherChannels->total;
    if (sourceMeter)
        job.result.source = sourceMeter->result();
    const IProcessor defaults;
    job.level = histogram->level (channels, sourceLength, defaults.nearPeakFraction);
    // Steps::setLevel repeats this formula, so a change here belongs there too. A level of 0.5
    // gives a gain of twice targetPeak.
    job.gain = defaults.targetPeak / job.level;
    return {};
}

// Runs the region through the chain once, replacing what an earlier pass left in the float file.
// The writers read whatever the last pass left, so the final gain must belong to that pass. peak
// becomes the true peak or the sample peak, as passSettings.truePeak says; loudness and standIn
// may be null.
juce::String StreamingRender::chainPass (Job& job, const ChainSettings& passSettings, float& peak, DSP::LoudnessMeter* loudness,
                                        TargetStandIn* standIn, float progressFrom, float progressTo, MasteringRun::Front front)
{
    const int sourceLength = (int) layout.numFrames;
    const double sourceRate = layout.sampleRate;
    const double rate = job.where.rate;
    const int sourceStart = job.where.sourceStart, length = job.where.length;
    const float level = job.level, gain = job.gain;
    auto& floats = job.floats;
    const DSP::MeterTruePeakDetector detector (rate);
    peak = 0.0f;
    // An empty region leaves the peak at 0 and creates no float file; the writers skip reading it
    // for the same length.
    if (length <= 0)
        return {};
    // A JUCE file output stream appends to an existing file, so without this a second pass would
    // land after the first and the old samples would be read back.
    floats.getFile().deleteFile();
    auto floatsOut = floats.getFile().createOutputStream (1 << 20);
    if (floatsOut == nullptr || floatsOut->failedToOpen())
        return "no temporary file can be created in that folder (is it writable?)";

    // A new chain for each pass, so no filter or limiter state carries over from the one before.
    OfflineChain chain (passSettings, rate);
    // The chain reports a failed read and a failed write alike, as false; this flag tells them
    // apart for the error text.
    bool unread = false;
    // The source's frames read a piece at a time, mono to both sides; the stream pulls them in
    // the chain's blocks, as the in-memory run does.
    Resampling::Stream source (sourceRate, rate, sourceStart, sourceLength, OfflineChain::blockSize,
                               [this] (float* const* into, long long first, int count)
                               {
                                   // One request may be longer than the piece buffer, so it is
                                   // served in several reads.
                                   for (int done = 0; done < count; done += pieceFrames)
                                   {
                                       const int k = std::min (pieceFrames, count - done);
                                       if (! read (first + done, k))
                                           return false;
                                       for (int c = 0; c < 2; ++c)
                                       {
                                           // A mono source has just channel 0, so for c = 1 the
                                           // smaller index, 0, is taken again. Channels past the
                                           // second count towards the level but do not reach the
                                           // chain.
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
    long long filled = 0;
    auto fill = [&] (float* left, float* right, int m)
    {
        float* out[2] = { left, right };
        // The assignment sets the flag, and its negation returns false to stop the chain.
        if (! source.pull (left, right, m))
            return ! (unread = true);
        for (int c = 0; c < 2; ++c)
            SampleLoops::normalise (out[c], m, level, gain);
        if (standIn != nullptr)
            standIn->collect (left, right, filled, m);
        filled += m;
        return true;
    };

    // [this thread] the finished blocks: their peak, and into the file.
    int done = 0;
    // Each call writes the left block and then the right. With a block size of B, a region of 2.5
    // B is stored as L B, R B, L B, R B, L B/2, R B/2, and the readers step through it in the same
    // sizes.
    auto drain = [&] (const float* left, const float* right, int m)
    {
        if (loudness != nullptr)
        {
            // AudioBuffer takes non-const pointers; it refers to these samples without copying
            // them.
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
            peak = SampleLoops::peak (left, m, peak);
            peak = SampleLoops::peak (right, m, peak);
        }
        if (! floatsOut->write (left, (size_t) m * sizeof (float)) || ! floatsOut->write (right, (size_t) m * sizeof (float)))
            return false;
        done += m;
        // Maps this pass onto its share of the bar: halfway through a pass from 0.25 to 0.5
        // reports 0.375.
        job.progress ("Signal processing", progressFrom + (progressTo - progressFrom) * (float) done / (float) length);
        return true;
    };

    // When there is nothing to replay, this falls through to a full run from the source, which
    // does not depend on the kept work.
    if (const auto replayed = front == MasteringRun::Front::reuse ? job.front.replay (unread) : FastChain::Replayed {})
    {
        if (! chain.replay (length, replayed, drain))
            return unread ? "the temporary file could not be read" : "the temporary file could not be written (is the disk full?)";
    }
    else
    {
        // The kept work is longer than the region by the chain's latency: 1000 frames with a
        // latency of 64 ask for 1064. The sum is made in 64 bits.
        const auto keep = front == MasteringRun::Front::keep ? job.front.start ((long long) length + chain.latency()) : FastChain::Kept {};
        if (! chain.stream (length, fill, drain, keep))
            return unread ? "the source could not be read" : "the temporary file could not be written (is the disk full?)";
        // Reached only after the whole stream succeeded, so a pass that broke off is not marked as
        // finished.
        if (keep != nullptr)
            job.front.finish();
    }
    if (passSettings.truePeak)
        peak = std::max (truePeaks[0]->peak(), truePeaks[1]->peak());
    // Writes go through a 1 MiB buffer, so a full disk may show up only at this flush; the status
    // has to be read after it.
    floatsOut->flush();
    if (floatsOut->getStatus().failed())
        return "the temporary file could not be written (is the disk full?)";
    return {};
}

// Writes silence up to the region, the region itself, then silence to the full length. The output
// is committed as the last step, so each earlier error return leaves it uncommitted.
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
    // Null when nothing is measured; the two buffers then have no size and must not be written to.
    auto written = [&] (int slot) { return masterMeter ? asRead[slot].getArrayOfWritePointers() : nullptr; };
    auto write = [&] (const juce::AudioBuffer<float>& from, int m, int slot)
    {
        return file.write (from.getArrayOfReadPointers(), m, written (slot));
    };
    // Feeds both halves at once, which suits the silent parts, where no helper is running.
    auto measure = [&] (int slot, int m)
    {
        if (masterMeter)
            masterMeter->add (asRead[slot].getArrayOfReadPointers(), m);
    };
    // The halves of measure(): the peaks where a block was written, the loudness on the helper.
    auto measurePeaks = [&] (int slot, int m)
    {
        if (masterMeter)
            masterMeter->addPeaks (asRead[slot].getArrayOfReadPointers(), m);
    };
    auto measureLoudness = [&] (int slot, int m)
    {
        if (masterMeter)
            masterMeter->addLoudness (asRead[slot].getArrayOfReadPointers(), m);
    };
    // Uses slot 0 for its read-back, so a region block still waiting there must have its loudness
    // measured first. A count of 0 writes nothing and succeeds.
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
        // A whole number of the chain's blocks, so a fetch does not split a stored left and right
        // pair. A region of 20 chain blocks is fetched as 8, 8 and 4.
        constexpr int block = pieceFrames;
        juce::AudioBuffer<float> staged[2] { juce::AudioBuffer<float> (2, block), juce::AudioBuffer<float> (2, block) };
        // Reads on from where the last call stopped; first only sets the size, so the calls must
        // be made in order and once for each piece.
        auto fetch = [&] (int first, juce::AudioBuffer<float>& into)
        {
            const int end = std::min (block, length - first);
            for (int from = 0; from < end; from += OfflineChain::blockSize)
            {
                const int m = std::min (OfflineChain::blockSize, end - from);
                for (int c = 0; c < 2; ++c)
                {
                    float* x = into.getWritePointer (c) + from;
                    // A short read counts as a failure too, so a truncated file cannot pass as a
                    // shorter master.
                    if (floatsIn.read (x, (int) ((size_t) m * sizeof (float))) != (int) ((size_t) m * sizeof (float)))
                        return Fetched::unread;
                    // A master gone wrong is never written as if it were music.
                    if (! SampleLoops::scaleFinite (x, m, finalGain))
                        return Fetched::notFinite;
                }
                // Measured after the gain and before the export's rounding, over the region
                // without the silence around it.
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

        // The first block is fetched on this thread, so the loop starts with something to write
        // while the helper gets the second.
        Fetched current = fetch (0, staged[0]);
        if (current != Fetched::ok)
            return failed (current);
        HelperThread helper;
        int unmeasured = 0; // frames of the block written last, in asRead[(b - 1) % 2], its loudness unmeasured
        for (int done = 0, b = 0; done < length; done += block, ++b)
        {
            Fetched next = Fetched::ok;
            const bool more = done + block < length;
            // done and next are captured by reference, which holds because the loop changes done
            // only after wait().
            helper.start ([&, b, more, unmeasured]
                          {
                              // (b + 1) % 2 is also the slot of block b - 1: for b = 3, block 2
                              // was written to slot 0. Loudness thus runs one block behind the
                              // writing, but in order.
                              if (unmeasured > 0)
                                  measureLoudness ((b + 1) % 2, unmeasured);
                              if (more)
                                  next = fetch (done + block, staged[(b + 1) % 2]);
                          });
            const int m = std::min (block, length - done);
            const bool ok = write (staged[b % 2], m, b % 2);
            if (ok)
                measurePeaks (b % 2, m);
            // Both results are looked at only after the helper has finished, since it works on
            // this scope's variables and stream.
            helper.wait();
            if (! ok)
                return "writing failed (is the disk full?)";
            if (next != Fetched::ok)
                return failed (next);
            unmeasured = m;
            job.progress ("Finalising", (float) (done + m) / (float) length);
        }
        // The helper measures the block before the current one, so the last is left over. For 2.5
        // blocks the rounded-up count is 3, the last index 2 and its slot 0. This must come before
        // the closing silence, which reuses slot 0.
        measureLoudness ((((length + block - 1) / block) - 1) % 2, unmeasured);
    }
    if (! writeSilence (n - end))
        return "writing failed (is the disk full?)";
    if (! file.commit())
        return file.getError();
    // The figures are handed over only once the commit has succeeded.
    if (masterMeter)
        job.result.master = masterMeter->result();
    return {};
}

// Runs the whole job in one call. On failure the result carries an error with the output's path in
// front, and its other figures may be partly filled.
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
    // mapControls is given just the controls, so the match has to be carried over separately.
    settings.match = request.mastering.match;
    // A region with nothing in it has no loudness to search for.
    const auto target = length > 0 ? request.mastering.targetLufs : std::nullopt;
    const int mostPasses = target ? LoudnessTargetSearch::maximumRenders : 1;
    int passes = 0;
    juce::String failure;
    StreamedPasses streamed ([&] (const ChainSettings& passSettings, bool measureLoudness, TargetStandIn* standIn, MasteringRun::Front front)
                             {
                                 std::unique_ptr<DSP::LoudnessMeter> loudness;
                                 if (measureLoudness)
                                 {
                                     // A new meter for each pass, so integrated covers that pass
                                     // alone.
                                     loudness = std::make_unique<DSP::LoudnessMeter>();
                                     loudness->prepare (job.where.rate, 0);
                                 }
                                 float peak = 0.0f;
                                 const float from = (float) passes / (float) mostPasses;
                                 ++passes;
                                 failure = chainPass (job, passSettings, peak, loudness.get(), standIn, from, (float) passes / (float) mostPasses,
                                                      front);
                                 // -300 fills the loudness of a pass that did not measure it, so
                                 // it is no reading. After a failed pass the whole measurement is
                                 // meaningless, and failure has to be checked.
                                 return LoudnessTargetSearch::Measurement { loudness ? (double) loudness->integrated : -300.0, peak };
                             },
                             [&] { return failure.isNotEmpty(); }, job.where, target.has_value());
    const auto outcome = MasteringRun::run (settings, target, streamed);
    // The outcome is usable only if no pass failed, so this comes before anything reads it.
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
        // Judged on the loudness of the master's own samples with the final gain applied, not on
        // the figure the search ended with.
        result.target.reached = LoudnessTargetSearch::landsOnTarget (masterLoudness->integrated, *target);
    }
    return result;
}

// Holds what must last between the calls of Steps. output and request are copies, but source is a
// reference and has to outlive it. job refers to the members above it, so they stay declared
// first, and the State must not be moved; Steps keeps it behind a pointer.
struct StreamingRender::Steps::State
{
    StreamingRender& source;
    const juce::File output;
    const Request request;
    Result result;
    Job job;
    const TemporaryFileGuard floatsGuard;

    State (StreamingRender& s, const juce::File& o, const Request& r)
        : source (s), output (o), request (r),
          job { request, output, result, MasteringRegion::of ((int) s.layout.numFrames, s.layout.sampleRate, request.mastering), 1.0f, 1.0f,
                juce::TemporaryFile (output.getSiblingFile (output.getFileName() + ".floats"), juce::TemporaryFile::useHiddenFile) },
          floatsGuard (job.floats.getFile())
    {
    }
};

// The region is worked out here from the source's layout, so the source must have opened without
// an error.
StreamingRender::Steps::Steps (StreamingRender& source, const juce::File& output, const Request& request)
    : state (std::make_unique<State> (source, output, request))
{
}

StreamingRender::Steps::~Steps() = default;

juce::String StreamingRender::Steps::measureLevel()
{
    return state->source.measureLevel (state->job);
}

float StreamingRender::Steps::level() const noexcept { return state->job.level; }

// Takes the place of a measured level, for instance to normalise several sources alike. Call it
// before chainPass, which reads both values, and with a level other than 0, as it divides by it.
void StreamingRender::Steps::setLevel (float level) noexcept
{
    const IProcessor defaults;
    state->job.level = level;
    state->job.gain = defaults.targetPeak / level;
}

// The order of the last parameters differs from the function it calls: standIn comes after the
// progress range here.
juce::String StreamingRender::Steps::chainPass (const ChainSettings& settings, float& peak, DSP::LoudnessMeter* loudness,
                                               float progressFrom, float progressTo, TargetStandIn* standIn, MasteringRun::Front front)
{
    return state->source.chainPass (state->job, settings, peak, loudness, standIn, progressFrom, progressTo, front);
}

// Needs a chainPass before it, whose float file it reads.
juce::String StreamingRender::Steps::write (float finalGain, DSP::LoudnessMeter* masterLoudness)
{
    return state->source.writeMaster (state->job, finalGain, masterLoudness);
}

// Builds the same master as write() in memory and gives it to AudioExportWriter. That takes 8
// bytes a frame: ten minutes at 48 kHz are 28.8 million frames, about 230 MB. An error is returned
// and not stored in result().
ExportResult StreamingRender::Steps::writeWhole (float finalGain, DSP::LoudnessMeter* masterLoudness)
{
    auto& job = state->job;
    const auto fail = [&] (const juce::String& why)
    {
        return ExportResult { false, "Could not save " + state->output.getFullPathName() + ": " + why };
    };
    const int n = job.where.n, start = job.where.start, length = job.where.length;
    juce::AudioBuffer<float> master (2, n);
    // A new AudioBuffer's samples are undefined; clearing them makes the silence before and after
    // the region.
    master.clear();
    if (length > 0)
    {
        // The float file holds the region in the chain's blocks, each channel's samples of a
        // block after the other's.
        juce::FileInputStream floats (job.floats.getFile());
        if (floats.failedToOpen())
            return fail ("the temporary file could not be read");
        // The step has to be the block size that chainPass wrote with, or left and right samples
        // would be mixed up.
        for (int from = 0; from < length; from += OfflineChain::blockSize)
        {
            const int m = std::min (OfflineChain::blockSize, length - from);
            for (int c = 0; c < 2; ++c)
            {
                float* x = master.getWritePointer (c, start + from);
                if (floats.read (x, (int) ((size_t) m * sizeof (float))) != (int) ((size_t) m * sizeof (float)))
                    return fail ("the temporary file could not be read");
                SampleLoops::scaleFinite (x, m, finalGain); // the writer refuses a master that is not finite
            }
        }
        if (masterLoudness != nullptr)
        {
            float* region[2] = { master.getWritePointer (0, start), master.getWritePointer (1, start) };
            masterLoudness->process (juce::AudioBuffer<float> (region, 2, length));
        }
    }
    std::optional<AudioAnalysis::Meter> meter;
    if (state->request.measure)
        meter.emplace (2, job.where.rate);
    AudioExportWriter::BlockWritten measure;
    // Without a meter the function stays empty, and the writer is given nothing to call.
    if (meter)
        measure = [&meter] (const float* const* channels, int m) { meter->add (channels, m); };
    auto exported = AudioExportWriter::write (master, job.where.rate, state->output, state->request.settings,
                                              [this] (float f)
                                              {
                                                  state->job.progress ("Finalising", f);
                                                  return true;
                                              },
                                              measure);
    // The master's figures are set only when the export succeeded.
    if (exported.ok && meter)
        state->result.master = meter->result();
    return exported;
}

// The rate of the chain and the master, which can differ from the source's; regionLength() counts
// frames at this rate.
double StreamingRender::Steps::rate() const noexcept { return state->job.where.rate; }
int StreamingRender::Steps::regionLength() const noexcept { return state->job.where.length; }
const StreamingRender::Result& StreamingRender::Steps::result() const noexcept { return state->result; }
