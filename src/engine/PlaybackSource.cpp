#include "engine/PlaybackSource.h"

#include <algorithm>
#include <cmath>

void PlaybackSource::renderBlock (float* const* outputs, int numOutputs, int numSamples, double deviceRate) noexcept
{
    if (outputs == nullptr || numOutputs <= 0 || numSamples <= 0)
        return;

    std::lock_guard<std::mutex> guard (lock);

    for (int i = 0; i < numOutputs; ++i)
        if (outputs[i] != nullptr)
            juce::FloatVectorOperations::clear (outputs[i], numSamples);

    auto* source = buffer.get();
    const int length = source != nullptr ? source->getNumSamples() : 0;
    double pos = position.load();

    if (loopSelection.load() && source != nullptr)
    {
        const double s = length * selectionStart.load();
        const double e = length * selectionEnd.load();
        if (pos >= e)
            pos = s;
        // A position before the selection first goes to its end; the next block wraps it.
        if (s > pos)
            pos = e;
        position.store (pos);
    }

    if (playState.load() != playing || source == nullptr)
        return;

    const double ratio = bufferSampleRate / (deviceRate > 0.0 ? deviceRate : 44100.0);
    const float gain = volume.load();
    const int sourceChannels = source->getNumChannels();
    bool ended = false;

    if (ratio == 1.0)
    {
        const double lastPlayable = (double) length - 2.0;
        for (int i = 0; i < numOutputs; ++i)
        {
            float* out = outputs[i];
            if (out == nullptr || sourceChannels == 0)
                continue;
            const float* in = source->getReadPointer (i <= sourceChannels - 1 ? i : 0);
            for (int k = 0; k < numSamples; ++k)
            {
                if (k + pos > lastPlayable)
                {
                    ended = true;
                    break;
                }
                out[k] = in[(int) (k + pos)] * gain;
            }
        }
    }
    else if (converter != nullptr && converter->outputRate() == deviceRate && converter->inputRate() == bufferSampleRate
             && sourceChannels > 0)
    {
        // A jump (a seek, a loop, the end, another rate): nothing of the old place may sound
        // at the new one.
        reader.source = source;
        if (pos != continuedFrom)
        {
            // Primed with the track before the new place, so it starts as if played through.
            reader.cursor = (long long) std::llround (pos) - converter->primingFrames();
            converter->restart (&reader);
        }
        ended = pos + numSamples * ratio > (double) length;

        for (int done = 0; done < numSamples;)
        {
            const int n = std::min (numSamples - done, converted.getNumSamples());
            converter->pull (converted.getArrayOfWritePointers(), n, reader);
            for (int i = 0; i < numOutputs; ++i)
                if (outputs[i] != nullptr)
                    juce::FloatVectorOperations::copyWithMultiply (outputs[i] + done, converted.getReadPointer (std::min (i, converterChannels - 1)),
                                                                   gain, n);
            done += n;
        }
    }
    else
        return; // not prepared for this device rate: silence rather than an allocation here

    if (playState.load() == playing)
    {
        blockCounter.fetch_add (1);
        position.store (ended ? 0.0 : pos + numSamples * ratio);
        continuedFrom = ended ? -1.0 : position.load();
    }
}

int PlaybackSource::Reader::read (float* const* channels, int maxFrames) noexcept
{
    const int length = source->getNumSamples();
    const int sourceChannels = source->getNumChannels();
    for (int c = 0; c < converterChannels; ++c)
    {
        const float* in = source->getReadPointer (std::min (c, sourceChannels - 1));
        for (int k = 0; k < maxFrames; ++k)
        {
            const long long at = cursor + k;
            channels[c][k] = at >= 0 && at < length ? in[at] : 0.0f;
        }
    }
    cursor += maxFrames;
    return maxFrames;
}

std::unique_ptr<DSP::BandLimitedResampler> PlaybackSource::makeConverter (double rate) const
{
    if (preparedRate <= 0.0 || rate <= 0.0 || rate == preparedRate)
        return nullptr;
    return std::make_unique<DSP::BandLimitedResampler> (rate, preparedRate, converterChannels, preparedBlock);
}

void PlaybackSource::prepare (double deviceRate, int maxBlockSize)
{
    preparedRate = deviceRate;
    preparedBlock = std::max (64, maxBlockSize);
    auto fresh = makeConverter (bufferSampleRate);
    juce::AudioBuffer<float> scratch (converterChannels, preparedBlock);
    {
        std::lock_guard<std::mutex> guard (lock);
        std::swap (converter, fresh);
        std::swap (converted, scratch);
        continuedFrom = -1.0;
    }
}

void PlaybackSource::setSource (std::shared_ptr<juce::AudioBuffer<float>> newBuffer, double sampleRate)
{
    // A buffer at the same rate goes on through the same converter (A/B at the same point in
    // time, without a gap); another rate needs its own, built here rather than on the audio thread.
    std::unique_ptr<DSP::BandLimitedResampler> fresh;
    const bool newRate = sampleRate != bufferSampleRate || (converter == nullptr && sampleRate != preparedRate);
    if (newRate)
        fresh = makeConverter (sampleRate);
    {
        std::lock_guard<std::mutex> guard (lock);
        position.store (position.load() * sampleRate / bufferSampleRate);
        std::swap (buffer, newBuffer);
        bufferSampleRate = sampleRate;
        if (newRate)
        {
            std::swap (converter, fresh);
            continuedFrom = -1.0;
        }
    }
    // The buffer and converter given up are released here, outside the lock: freeing a track
    // may take a while and the audio thread must not wait for it.
}

void PlaybackSource::clear()
{
    playState = stopped;
    std::shared_ptr<juce::AudioBuffer<float>> previous;
    {
        std::lock_guard<std::mutex> guard (lock);
        std::swap (buffer, previous);
        position.store (0.0);
    }
    playingProcessed = false;
    playingReference = false;
}

void PlaybackSource::setPosition (double newPosition)
{
    std::lock_guard<std::mutex> guard (lock);
    position.store (newPosition);
}

void PlaybackSource::loopBetween (double start, double end)
{
    selectionStart = start;
    selectionEnd = end;
    loopSelection = true;
}
