/*
 * Loads a whole track into memory, measures its near-peak level and publishes both, and keeps the
 * texts, ranges and progress figures of a run. loadFile enters the loading state, lets decodeFile
 * choose the PCM or the encoded path and hands the result to adoptSource; a failure goes to
 * failLoad, which restores the earlier state. The decoding helpers fill a local DecodedTrack, so
 * the current track is replaced only after decoding has succeeded. textLock guards the texts,
 * ranges and selection, while state and progress are atomics that can be polled without it.
 */
#include "engine/IProcessor.h"

#include "engine/EncodedFileReader.h"
#include "engine/LevelHistogram.h"
#include "engine/PcmFileDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sys/mman.h>

// Both pointers start on empty buffers, so they can be dereferenced before a track is loaded.
IProcessor::IProcessor()
    : sourceBuffer (std::make_shared<juce::AudioBuffer<float>>()),
      processedBuffer (std::make_shared<juce::AudioBuffer<float>>())
{
}

IProcessor::~IProcessor() = default;

// Two thirds of the machine: the rest stays for the program, the chain and everything else.
juce::int64 IProcessor::defaultTrackMemoryBudget()
{
    // The cast comes first so that the product is 64 bits wide. A machine with 16384 MB gets a
    // budget of about 10922 MB.
    return (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() * (1 << 20) / 3 * 2;
}

void IProcessor::loadSource()
{
    // loadFile holds its path by reference during the whole decode; the copy keeps that text fixed
    // if sourcePath is assigned meanwhile.
    const juce::String path = sourcePath;
    loadFile (path);
}

void IProcessor::notifyListener()
{
    // Loaded once, so that the test and the call use the same pointer even if the listener is
    // replaced in between. The call comes on the thread that changed the state.
    if (auto* l = listener.load())
        l->processorStateChanged();
}

// "/a.b/song.wav" gives the folder "/a.b/", the name "song.wav", the extension ".wav" and the base
// name "song". The folder keeps its trailing separator and the extension its dot.
IProcessor::NameFields IProcessor::splitPath (const juce::String& path)
{
    const juce::juce_wchar separator = juce::File::getSeparatorChar();
    NameFields f;
    // -1 without a separator, which makes the whole path the file name and leaves the folder
    // empty.
    const int lastSeparator = path.lastIndexOfChar (separator);
    f.filePath = path;
    f.fileName = path.substring (lastSeparator + 1);
    f.folderPath = path.dropLastCharacters (f.fileName.length());

    const int lastDot = path.lastIndexOfChar ('.');
    // A dot inside a folder name is no extension, so "/a.b/song" has none. A name that starts with
    // its only dot, such as "/a/.wav", has the extension ".wav" but keeps ".wav" as its base name
    // too.
    f.fileExtension = lastDot > lastSeparator ? path.substring (lastDot) : juce::String();
    f.baseName = lastDot > lastSeparator + 1 ? path.substring (lastSeparator + 1, lastDot) : f.fileName;
    return f;
}

namespace
{
// A whole track is hundreds of megabytes: large pages spare most of the page faults of
// filling it. Only a hint; the kernel may ignore it.
void adviseLargePages (juce::AudioBuffer<float>& buffer)
{
    constexpr uintptr_t large = 2u << 20;
    if (buffer.getNumChannels() == 0)
        return;
    // Relies on JUCE keeping all channels in one block that starts with channel 0.
    const auto begin = reinterpret_cast<uintptr_t> (buffer.getWritePointer (0));
    const auto end = begin + (uintptr_t) buffer.getNumChannels() * (uintptr_t) buffer.getNumSamples() * sizeof (float);
    // The start is rounded up and the length down to whole 2 MiB pages, so the advice never
    // reaches memory outside the buffer. A buffer from 3 to 10 MiB is advised from 4 to 10.
    const auto alignedBegin = (begin + large - 1) & ~(large - 1);
    if (end > alignedBegin + large)
        madvise (reinterpret_cast<void*> (alignedBegin), (end - alignedBegin) & ~(large - 1), MADV_HUGEPAGE);
}
}

// Takes the same measure as the decoding paths below, for a buffer that is already filled.
float IProcessor::findNearPeakLevel (const juce::AudioBuffer<float>& buffer, float fraction)
{
    auto histogram = std::make_unique<LevelHistogram>();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        histogram->add (buffer.getReadPointer (c), buffer.getNumSamples());
    return histogram->level (buffer.getNumChannels(), buffer.getNumSamples(), fraction);
}

// The reason and loadFailed are set before the state goes back and the listener is called, so a
// listener that asks at once finds both.
void IProcessor::failLoad (int previousState, const juce::String& reason)
{
    {
        std::lock_guard<std::mutex> guard (textLock);
        loadError = reason;
    }
    loadFailed.store (true);
    state.store (previousState);
    // Called with textLock released: the mutex is not recursive, and a listener calling
    // getLoadError would otherwise deadlock.
    notifyListener();
}

namespace
{
struct DecodedTrack
{
    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    double sampleRate = 0.0;
    float level = 0.0f;
    juce::String notice; // a file read in part: what the user is told
};

// Why frames x channels cannot be held, or nothing: the source and, later, its master must fit
// in the budget together.
juce::String checkBudget (juce::int64 frames, int channels, juce::int64 budget)
{
    if (frames > std::numeric_limits<int>::max())
        return "the file is too long (more than 2147483647 samples per channel)";
    // Ten minutes of stereo at 44100 Hz are 26460000 frames or 211680000 bytes, so source and
    // master together count as 403 MB.
    const auto bytes = frames * channels * (juce::int64) sizeof (float);
    if (2 * bytes > budget)
        return "the track and its master would need " + juce::String ((2 * bytes) >> 20) + " MB of memory, more than the "
               + juce::String (budget >> 20) + " MB this machine can spare";
    return {};
}

// Sizes the buffer for frames x channels, or says why not.
juce::String makeBuffer (juce::int64 frames, int channels, juce::int64 budget, DecodedTrack& track)
{
    if (frames <= 0 || channels <= 0)
        return "the file holds no samples";
    // Comes before the allocation, and also makes the cast to int below valid, since longer tracks
    // are refused here.
    if (auto why = checkBudget (frames, channels, budget); why.isNotEmpty())
        return why;
    track.buffer = std::make_shared<juce::AudioBuffer<float>> (channels, (int) frames);
    adviseLargePages (*track.buffer);
    return {};
}

// Does nothing without a callback or a total, and never reports more than 1.
void tell (const IProcessor::LoadProgress& progress, juce::int64 done, juce::int64 total)
{
    if (progress != nullptr && total > 0)
        progress ((float) ((double) juce::jmin (done, total) / (double) total));
}

juce::String decodePcm (juce::InputStream& stream, float fraction, juce::int64 budget, DecodedTrack& track,
                        const IProcessor::LoadProgress& progress)
{
    const auto layout = PcmFileDecoder::findLayout (stream);
    if (! layout.isValid())
        return layout.error;
    // The layout gives the exact length, so this buffer is sized once and never grows.
    if (auto why = makeBuffer (layout.numFrames, layout.numChannels, budget, track); why.isNotEmpty())
        return why;

    // Decoded in pieces so that each piece is analysed while it is still in the cache.
    auto histogram = std::make_unique<LevelHistogram>();
    auto& buffer = *track.buffer;
    if (! PcmFileDecoder::decode (stream, layout, buffer, buffer.getNumSamples(), [&] (int start, int n)
        {
            // The frames from start on are already in the buffer when this is called, so they are
            // measured in place.
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                histogram->add (buffer.getReadPointer (c, start), n);
            tell (progress, start + n, buffer.getNumSamples());
        }))
        return "the file could not be read";
    track.sampleRate = layout.sampleRate;
    track.level = histogram->level (buffer.getNumChannels(), buffer.getNumSamples(), fraction);
    return {};
}

// FLAC, Ogg Vorbis and MPEG audio, once their headers passed the checks. The buffer is sized by
// what decodes, not by what the header claims: a header the data can back reserves its length
// at once (checked against the budget before anything is decoded); otherwise, or when the stream
// runs on past it, the buffer grows as the samples come, each step checked against the budget.
juce::String decodeEncoded (std::unique_ptr<juce::FileInputStream> stream, float fraction, juce::int64 budget,
                            DecodedTrack& track, const IProcessor::LoadProgress& progress)
{
    EncodedFileReader reader (std::move (stream));
    if (reader.error().isNotEmpty())
        return reader.error();
    const int channels = reader.numChannels();
    const auto expected = reader.numFrames();
    constexpr juce::int64 firstGuess = 1 << 18;
    // A credible length is reserved whole. Otherwise the start is at most 262144 frames, and at
    // least 1 because makeBuffer refuses an empty buffer.
    const auto capacity = reader.lengthIsCredible() && expected > 0 ? expected : std::min (std::max (expected, (juce::int64) 1), firstGuess);
    if (auto why = makeBuffer (capacity, channels, budget, track); why.isNotEmpty())
        return why;

    // Growing and trimming resize this same object, so the reference and the pointer in track stay
    // valid.
    auto& buffer = *track.buffer;
    auto histogram = std::make_unique<LevelHistogram>();
    juce::int64 filled = 0;
    juce::String tooBig;
    const auto decoded = reader.decode ([&] (const juce::AudioBuffer<float>& piece, int n)
    {
        if (filled + n > buffer.getNumSamples())
        {
            // Doubling, short of what the budget allows at most.
            const auto most = std::min ((juce::int64) std::numeric_limits<int>::max(),
                                        budget / 2 / (channels * (juce::int64) sizeof (float)));
            // A full buffer of 262144 frames that gets 32768 more grows to 524288, not 294912,
            // which keeps copies rare. Near the budget the growth stops at most; if even the
            // needed size is above that, checkBudget refuses it.
            const auto grown = std::max (filled + n, std::min (most, (juce::int64) buffer.getNumSamples() * 2));
            tooBig = checkBudget (grown, channels, budget);
            if (tooBig.isNotEmpty())
                return false;
            // Keeps the samples decoded so far. The memory may be new, so the page advice is given
            // again.
            buffer.setSize (channels, (int) grown, true, false, false);
            adviseLargePages (buffer);
        }
        for (int c = 0; c < channels; ++c)
        {
            buffer.copyFrom (c, (int) filled, piece, c, 0, n);
            histogram->add (buffer.getReadPointer (c, (int) filled), n);
        }
        filled += n;
        // When the stream runs past the expected length, or none is known, the total is filled
        // itself and the fraction is 1.
        tell (progress, filled, std::max (expected, filled));
        return true;
    });
    // Tested before decoded: a refusal at the first piece makes decode return -1, which would
    // otherwise be reported as a file without audio.
    if (tooBig.isNotEmpty())
        return tooBig;
    if (decoded <= 0)
        return "the file holds no audio that could be decoded";
    // Exactly what was decoded: a cut file keeps no silence in place of what is missing.
    if (decoded < buffer.getNumSamples())
        buffer.setSize (channels, (int) decoded, true, false, false);
    track.sampleRate = reader.sampleRate();
    // After the trim the buffer's length equals the number of frames added to the histogram.
    track.level = histogram->level (channels, buffer.getNumSamples(), fraction);
    track.notice = reader.shortfall (decoded);
    return {};
}

juce::String decodeFile (const juce::File& file, float fraction, juce::int64 budget, DecodedTrack& track,
                         const IProcessor::LoadProgress& progress)
{
    juce::String why;
    auto stream = EncodedFileReader::openRegularFile (file, why);
    if (stream == nullptr)
        return why;
    // Whatever is not recognised as PCM goes to the encoded path, whose header checks supply the
    // reason when the format is unknown. That path takes over the stream; the PCM one only borrows
    // it.
    if (PcmFileDecoder::recognises (*stream))
        return decodePcm (*stream, fraction, budget, track, progress);
    return decodeEncoded (std::move (stream), fraction, budget, track, progress);
}
}

void IProcessor::loadFile (const juce::String& path, const LoadProgress& progress)
{
    // Reads the old state and enters the loading state in one step; failLoad puts the old one
    // back.
    const int previousState = state.exchange (loadingState);
    notifyListener();

    // A failed load leaves the previous track, its names and its gain as they were.
    DecodedTrack track;
    juce::String why;
    try
    {
        why = decodeFile (juce::File (path), nearPeakFraction, trackMemoryBudget.load(), track, progress);
    }
    catch (const std::bad_alloc&)
    {
        // A partly filled buffer belongs to the local track and is freed on return.
        why = "there is not enough memory to load it";
    }
    if (why.isNotEmpty())
        return failLoad (previousState, why);

    // The names are set before adoptSource announces the loaded state, so whoever reacts to that
    // state finds them matching the new track.
    const NameFields names = splitPath (path);
    fileName = names.fileName;
    filePath = names.filePath;
    folderPath = names.folderPath;
    fileExtension = names.fileExtension;
    baseName = names.baseName;

    {
        std::lock_guard<std::mutex> guard (textLock);
        // Empty after a complete load, which also clears the text of an earlier failure. For a
        // file read in part it holds the notice, without loadFailed being raised.
        loadError = track.notice;
    }
    adoptSource (track.buffer, track.sampleRate, track.level);
    notifyListener();
}

void IProcessor::adoptSource (std::shared_ptr<juce::AudioBuffer<float>> buffer, double rate, float level)
{
    // Read before the move below, which leaves buffer null.
    numChannels = buffer->getNumChannels();
    numSamples = buffer->getNumSamples();
    sourceBuffer = std::move (buffer);
    sourceSampleRate = rate;
    nearPeakLevel.store (level, std::memory_order_relaxed);
    // A track whose near-peak level is half of targetPeak gets a gain of 2.
    normaliseGain.store (targetPeak / level, std::memory_order_relaxed);
    // Stored last, so a thread that reads loadedState from it also sees the buffer, rate and gain
    // written above.
    state.store (loadedState);
}

// Reports a difference once, as the exchange records the state as seen. A state that changes and
// returns between two calls goes unnoticed, and two callers would take each other's changes.
bool IProcessor::hasStateChanged()
{
    const int now = state.load();
    return stateSeen.exchange (now) != now;
}

bool IProcessor::hasProgressChanged()
{
    const int now = progressCounter.load();
    return progressCounterSeen.exchange (now) != now;
}

bool IProcessor::hasLoadFailed()
{
    // Reading clears the flag, so each failure is reported once; the text from getLoadError stays.
    return loadFailed.exchange (false);
}

juce::String IProcessor::getLoadError() const
{
    std::lock_guard<std::mutex> guard (textLock);
    return loadError;
}

IProcessor::Range IProcessor::getProcessedRange() const
{
    std::lock_guard<std::mutex> guard (textLock);
    return processedRange;
}

void IProcessor::setProcessedRange (double start, double end)
{
    std::lock_guard<std::mutex> guard (textLock);
    // Both ends change under one lock, so a reader never gets the start of one range with the end
    // of another.
    processedRange = { start, end };
}

IProcessor::Selection IProcessor::getSelection() const
{
    std::lock_guard<std::mutex> guard (textLock);
    return selection;
}

void IProcessor::setSelectionUsed (bool used)
{
    std::lock_guard<std::mutex> guard (textLock);
    selection.used = used;
}

void IProcessor::setSelectionRange (double start, double end)
{
    std::lock_guard<std::mutex> guard (textLock);
    selection.start = start;
    selection.end = end;
}

std::string IProcessor::getStatusText() const
{
    std::lock_guard<std::mutex> guard (textLock);
    return statusText;
}

void IProcessor::setStatusText (const std::string& text)
{
    {
        std::lock_guard<std::mutex> guard (textLock);
        statusText = text;
    }
    // The lock is released by now, so both receivers may call getStatusText without deadlock.
    statusTextPublished (text);
    if (runObserver != nullptr)
        runObserver->runStage (text);
}

float IProcessor::getOverallProgress() const noexcept
{
    const int stages = numStages.load();
    if (stages <= 0)
        return 0.0f;
    // In the third of four stages (index 2), half done, this is (2 + 0.5) / 4 = 0.625. The values
    // are loaded one by one and may come from different moments; the clamp keeps the result within
    // 0 to 1.
    return juce::jlimit (0.0f, 1.0f, ((float) stageIndex.load() + publishedStageProgress.load()) / (float) stages);
}

float IProcessor::getStageProgress() const noexcept
{
    return juce::jlimit (0.0f, 1.0f, stageProgress.load());
}

// Both pointers are borrowed and must stay valid until replaced. A null observer silences the
// reports, and a null stream sends the diagnostics to std::cout.
void IProcessor::setRunReporting (RunObserver* observer, std::ostream* stream) noexcept
{
    runObserver = observer;
    runDiagnostics = stream;
}

void IProcessor::progressStepped() noexcept
{
    // Plain stores: the processing thread is the only writer of the counter.
    progressCounter.store (progressCounter.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Called after the counter has moved, so a poll made from inside the callback already sees
    // this step.
    if (runObserver != nullptr)
        runObserver->runProgress();
}

std::ostream& IProcessor::diagnostics() const noexcept
{
    return runDiagnostics != nullptr ? *runDiagnostics : std::cout;
}
