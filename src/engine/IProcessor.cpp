#include "engine/IProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>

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

float IProcessor::findNearPeakLevel (const juce::AudioBuffer<float>& buffer, float fraction)
{
    constexpr int numBins = 800;
    std::vector<int64_t> histogram (numBins, 0);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* samples = buffer.getReadPointer (c);
        for (int i = 0, n = buffer.getNumSamples(); i < n; ++i)
        {
            // Magnitudes of 2 or more, and NaN, land in the top bin rather than outside.
            const float magnitude = std::abs (samples[i]);
            const int bin = magnitude < 2.0f ? (int) (magnitude * 400.0f) : numBins - 1;
            ++histogram[(size_t) std::min (bin, numBins - 1)];
        }
    }

    const auto limit = (int64_t) ((float) buffer.getNumChannels() * (float) buffer.getNumSamples() * fraction);
    // When the top bin alone is over the limit (a float file well above full scale) the level
    // is the histogram's ceiling rather than 0, which would clamp the whole track to silence.
    float level = histogram[numBins - 1] > limit ? 2.0f : 0.0f;
    int64_t sum = 0;
    for (int bin = numBins - 1; bin >= 0; --bin)
    {
        sum += histogram[(size_t) bin];
        if (sum > limit)
            break;
        level = (float) bin / 400.0f;
    }
    return level;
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

    auto buffer = std::make_shared<juce::AudioBuffer<float>>();
    const int channels = (int) reader->numChannels;
    const int length = (int) lengthInSamples;
    buffer->setSize (channels, length);
    if (! reader->read (buffer.get(), 0, length, 0, true, true))
        return failLoad (previousState, "the file could not be decoded");

    const float level = findNearPeakLevel (*buffer, nearPeakFraction);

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
