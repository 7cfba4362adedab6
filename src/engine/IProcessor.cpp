#include "engine/IProcessor.h"

#include "engine/PcmWavDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sys/mman.h>

IProcessor::IProcessor()
    : sourceBuffer (std::make_shared<juce::AudioBuffer<float>>()),
      processedBuffer (std::make_shared<juce::AudioBuffer<float>>())
{
}

IProcessor::~IProcessor() = default;

void IProcessor::loadSource()
{
    const juce::String path = sourcePath;
    loadFile (path);
}

void IProcessor::notifyListener()
{
    if (auto* l = listener.load())
        l->processorStateChanged();
}

IProcessor::NameFields IProcessor::splitPath (const juce::String& path)
{
    const juce::juce_wchar separator = juce::File::getSeparatorChar();
    NameFields f;
    const int lastSeparator = path.lastIndexOfChar (separator);
    f.filePath = path;
    f.fileName = path.substring (lastSeparator + 1);
    f.folderPath = path.dropLastCharacters (f.fileName.length());

    const int lastDot = path.lastIndexOfChar ('.');
    f.fileExtension = lastDot > lastSeparator ? path.substring (lastDot) : juce::String();
    f.baseName = lastDot > lastSeparator + 1 ? path.substring (lastSeparator + 1, lastDot) : f.fileName;
    return f;
}

namespace
{
// Counts sample magnitudes in 1/400 steps; magnitudes of 2 or more, and NaN, land in the top
// bin rather than outside.
struct LevelHistogram
{
    static constexpr int numBins = 800;
    int64_t bins[numBins] {};
    int64_t total = 0;

    void add (const float* samples, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const float magnitude = std::abs (samples[i]);
            const int bin = magnitude < 2.0f ? std::min ((int) (magnitude * 400.0f), numBins - 1) : numBins - 1;
            ++bins[bin];
        }
        total += n;
    }

    // The lowest bin edge above which at most `fraction` of all samples lie. When the top bin
    // alone is over the limit (a float file well above full scale) the level is the
    // histogram's ceiling rather than 0, which would clamp the whole track to silence.
    float level (int channels, int samplesPerChannel, float fraction) const noexcept
    {
        const auto limit = (int64_t) ((float) channels * (float) samplesPerChannel * fraction);
        float result = bins[numBins - 1] > limit ? 2.0f : 0.0f;
        int64_t sum = 0;
        for (int bin = numBins - 1; bin >= 0; --bin)
        {
            sum += bins[bin];
            if (sum > limit)
                break;
            result = (float) bin / 400.0f;
        }
        return result;
    }
};

// A whole track is hundreds of megabytes: large pages spare most of the page faults of
// filling it. Only a hint; the kernel may ignore it.
void adviseLargePages (juce::AudioBuffer<float>& buffer)
{
    constexpr uintptr_t large = 2u << 20;
    if (buffer.getNumChannels() == 0)
        return;
    const auto begin = reinterpret_cast<uintptr_t> (buffer.getWritePointer (0));
    const auto end = begin + (uintptr_t) buffer.getNumChannels() * (uintptr_t) buffer.getNumSamples() * sizeof (float);
    const auto alignedBegin = (begin + large - 1) & ~(large - 1);
    if (end > alignedBegin + large)
        madvise (reinterpret_cast<void*> (alignedBegin), (end - alignedBegin) & ~(large - 1), MADV_HUGEPAGE);
}
}

float IProcessor::findNearPeakLevel (const juce::AudioBuffer<float>& buffer, float fraction)
{
    auto histogram = std::make_unique<LevelHistogram>();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        histogram->add (buffer.getReadPointer (c), buffer.getNumSamples());
    return histogram->level (buffer.getNumChannels(), buffer.getNumSamples(), fraction);
}

void IProcessor::failLoad (int previousState, const juce::String& reason)
{
    {
        std::lock_guard<std::mutex> guard (textLock);
        loadError = reason;
    }
    loadFailed.store (true);
    state.store (previousState);
    notifyListener();
}

void IProcessor::loadFile (const juce::String& path)
{
    const int previousState = state.exchange (loadingState);
    notifyListener();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const juce::File file (path);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    // A failed load leaves the previous track, its names and its gain as they were.
    if (reader == nullptr)
        return failLoad (previousState, file.existsAsFile() ? "the file is not audio in a format this program reads"
                                                            : "the file does not exist or cannot be opened");
    // A truncated PCM file claims more frames than it holds; what is missing would only read
    // back as silence, and a damaged header could ask for gigabytes.
    auto lengthInSamples = reader->lengthInSamples;
    const auto formatName = reader->getFormatName();
    if ((formatName == "WAV file" || formatName == "AIFF file") && reader->bitsPerSample > 0 && reader->numChannels > 0)
        lengthInSamples = std::min (lengthInSamples, file.getSize() / ((juce::int64) reader->numChannels * (reader->bitsPerSample / 8)));

    if (lengthInSamples <= 0 || reader->numChannels <= 0)
        return failLoad (previousState, "the file holds no samples");
    if (lengthInSamples > std::numeric_limits<int>::max())
        return failLoad (previousState, "the file is too long (more than 2147483647 samples per channel)");

    const int channels = (int) reader->numChannels;
    const int length = (int) lengthInSamples;
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, length);
    adviseLargePages (*buffer);

    // Decoded in pieces so that each piece is analysed while it is still in the cache.
    auto histogram = std::make_unique<LevelHistogram>();
    auto analyse = [&] (int start, int n)
    {
        for (int c = 0; c < channels; ++c)
            histogram->add (buffer->getReadPointer (c, start), n);
    };

    bool decoded = false;
    if (formatName == "WAV file")
        if (auto stream = file.createInputStream())
            if (auto layout = PcmWavDecoder::findLayout (*stream))
                if (layout->numChannels == channels && layout->numFrames >= length)
                    decoded = PcmWavDecoder::decode (*stream, *layout, *buffer, length, analyse);

    if (! decoded)
    {
        *histogram = LevelHistogram();
        constexpr int piece = 1 << 15;
        for (int start = 0; start < length; start += piece)
        {
            const int n = std::min (piece, length - start);
            if (! reader->read (buffer.get(), start, n, start, true, true))
                return failLoad (previousState, "the file could not be decoded");
            analyse (start, n);
        }
    }
    const float level = histogram->level (channels, length, nearPeakFraction);

    const NameFields names = splitPath (path);
    fileName = names.fileName;
    filePath = names.filePath;
    folderPath = names.folderPath;
    fileExtension = names.fileExtension;
    baseName = names.baseName;

    sourceBuffer = buffer;
    numChannels = channels;
    numSamples = length;
    sourceSampleRate = reader->sampleRate;
    nearPeakLevel.store (level, std::memory_order_relaxed);
    normaliseGain.store (targetPeak / level, std::memory_order_relaxed);

    state.store (loadedState);
    notifyListener();
}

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
    return loadFailed.exchange (false);
}

juce::String IProcessor::getLoadError() const
{
    std::lock_guard<std::mutex> guard (textLock);
    return loadError;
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
    statusTextPublished (text);
}
