#include "engine/PlaybackSource.h"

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
    const double lastPlayable = (double) length - 2.0;
    bool ended = false;

    for (int i = 0; i < numOutputs; ++i)
    {
        float* out = outputs[i];
        if (out == nullptr || sourceChannels == 0)
            continue;
        const float* in = source->getReadPointer (i <= sourceChannels - 1 ? i : 0);

        for (int k = 0; k < numSamples; ++k)
        {
            const double t = k * ratio + pos;
            if (t > lastPlayable)
            {
                ended = true;
                break;
            }

            if (ratio == 1.0)
            {
                out[k] = in[(int) (k + pos)] * gain;
                continue;
            }

            const double f = std::floor (t);
            const double u = t - f;
            const int index = (int) f;
            const auto at = [in, length] (int j) { return in[juce::jlimit (0, length - 1, j)]; };
            const float y0 = at (index);
            float value = y0;
            if (u != 0.0)
            {
                const float before = at (index - 1);
                const float y1 = at (index + 1);
                const float after = at (index + 2);
                // Inner control points continue the neighbouring slopes.
                const float c0 = 2.0f * y0 - before;
                const float c1 = 2.0f * y1 - after;
                const double v = 1.0 - u;
                value = (float) (v * v * v * y0 + 3.0 * v * v * u * c0 + 3.0 * v * u * u * c1 + u * u * u * y1);
            }
            out[k] = value * gain;
        }
    }

    if (playState.load() == playing)
    {
        blockCounter.fetch_add (1);
        position.store (ended ? 0.0 : pos + numSamples * ratio);
    }
}

void PlaybackSource::setSource (std::shared_ptr<juce::AudioBuffer<float>> newBuffer, double sampleRate)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        position.store (position.load() * sampleRate / bufferSampleRate);
        std::swap (buffer, newBuffer);
        bufferSampleRate = sampleRate;
    }
    // The buffer given up is released here, outside the lock: freeing a track may take a
    // while and the audio thread must not wait for it.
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
