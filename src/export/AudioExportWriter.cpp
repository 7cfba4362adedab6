#include "export/AudioExportWriter.h"

#include "export/DitherNoise.h"
#include "export/ExportStream.h"

#include "dsp/Biquad.h"

#include <cmath>
#include <random>

juce::String AudioExportWriter::proposedFileName (const juce::String& baseName, const juce::String& extension)
{
    return baseName + ".tamberlo." + extension;
}

void AudioExportWriter::addDither (juce::AudioBuffer<float>& buffer, int bitDepth, DitherType type, double sampleRate)
{
    if (bitDepth == 32 || type == DitherType::none)
        return;

    const float lsb = (float) (1.0 / std::pow (2.0, bitDepth - 1));
    std::mt19937 random (5489u);
    auto next = [&] { return (float) random() / 4294967296.0f * (2.0f * lsb) - lsb; };

    float carried = next();

    auto bandPass = DitherNoise::powR2Shape (sampleRate);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* samples = buffer.getWritePointer (c);
        bandPass.z1 = bandPass.z2 = 0.0;
        for (int i = 0, n = buffer.getNumSamples(); i < n; ++i)
        {
            switch (type)
            {
                case DitherType::rectangular:
                    samples[i] += next();
                    break;
                case DitherType::triangular:
                {
                    const float a = std::abs (next());
                    carried = carried > 0.0f ? carried - a : carried + a;
                    samples[i] += carried;
                    break;
                }
                case DitherType::powR2:
                    samples[i] += (float) bandPass.process ((double) next());
                    break;
                case DitherType::none:
                    break;
            }
        }
    }
}

ExportResult AudioExportWriter::write (const juce::AudioBuffer<float>& processed, double sampleRate, const juce::File& target,
                                       const ExportSettings& settings, const Progress& progress, const BlockWritten& written)
{
    auto fail = [&] (const juce::String& why) { return ExportResult { false, "Could not save " + target.getFullPathName() + ": " + why }; };

    if (processed.getNumChannels() == 0)
        return fail ("there is no processed audio to save");
    if (target.isDirectory())
        return fail ("a folder of that name exists");
    // A master gone wrong is never written as if it were music.
    for (int c = 0; c < processed.getNumChannels(); ++c)
    {
        const float* samples = processed.getReadPointer (c);
        for (int i = 0; i < processed.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                return fail ("the master holds samples that are not numbers (NaN or infinity); nothing was written");
    }

    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        return fail ("the folder does not exist");

    // Dithered and rounded block by block as it is written: the master is never copied.
    ExportStream stream (target, settings, sampleRate, processed.getNumChannels(), processed.getNumSamples());
    if (stream.getError().isNotEmpty())
        return fail (stream.getError());
    const int channels = processed.getNumChannels();
    juce::AudioBuffer<float> asRead (written ? channels : 0, written ? ExportStream::blockSize : 0);
    std::vector<const float*> in ((size_t) channels);
    for (int start = 0; start < processed.getNumSamples(); start += ExportStream::blockSize)
    {
        if (start % (8 * ExportStream::blockSize) == 0 && progress != nullptr
            && ! progress ((float) start / (float) std::max (1, processed.getNumSamples())))
            return { false, "Saving " + target.getFullPathName() + " was cancelled", true };
        const int n = std::min (ExportStream::blockSize, processed.getNumSamples() - start);
        for (int c = 0; c < channels; ++c)
            in[(size_t) c] = processed.getReadPointer (c, start);
        if (! stream.write (in.data(), n, written ? asRead.getArrayOfWritePointers() : nullptr))
            return fail ("writing failed (is the disk full?)");
        if (written)
            written (asRead.getArrayOfReadPointers(), n);
    }
    if (! stream.commit())
        return fail (stream.getError());
    return { true, {} };
}

BackgroundJob::Task AudioExportWriter::saveTask (std::shared_ptr<const juce::AudioBuffer<float>> processed, double sampleRate,
                                                 const juce::File& target, const ExportSettings& settings)
{
    BackgroundJob::Task task;
    task.run = [processed, sampleRate, target, settings] (JobContext& context)
    {
        context.stage ("Saving " + target.getFileName().toStdString());
        // Both sides lvalues: a temporary on one side would make the other a copy of the master.
        const juce::AudioBuffer<float> nothing;
        const auto& master = processed != nullptr ? *processed : nothing;
        const auto result = write (master, sampleRate, target, settings,
                                   [&context] (float fraction)
                                   {
                                       context.progress (fraction, fraction);
                                       return ! context.shouldStop();
                                   });
        if (result.cancelled)
            return JobOutcome { JobOutcome::cancelled, {} };
        return result.ok ? JobOutcome {} : JobOutcome { JobOutcome::failed, result.error };
    };
    return task;
}
