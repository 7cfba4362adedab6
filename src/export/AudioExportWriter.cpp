#include "export/AudioExportWriter.h"

#include "base/AtomicFileWrite.h"
#include "base/ValueFormat.h"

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

    DSP::Biquad bandPass;
    bandPass.type = DSP::bandPass;
    bandPass.frequency = 200.0 / sampleRate;
    bandPass.q = 0.707;
    bandPass.gainDb = -12.0;
    bandPass.calculateCoefficients();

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

namespace
{
// JUCE's integer conversion truncates; the samples are rounded to the nearest step here and
// handed over left-justified, so the writer's shift is exact. Beyond full scale they clip.
// Returns false when the write failed or progress asked to stop (then *stopped is set).
bool writeSamples (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& buffer, int bitDepth,
                   const AudioExportWriter::Progress& progress, bool& stopped)
{
    constexpr int chunk = 8192;
    const auto goOn = [&] (int written)
    {
        stopped = progress != nullptr && ! progress ((float) written / (float) std::max (1, buffer.getNumSamples()));
        return ! stopped;
    };
    if (writer.isFloatingPoint())
    {
        for (int start = 0; start < buffer.getNumSamples(); start += chunk * 8)
        {
            if (! goOn (start))
                return false;
            if (! writer.writeFromAudioSampleBuffer (buffer, start, std::min (chunk * 8, buffer.getNumSamples() - start)))
                return false;
        }
        return true;
    }

    const int channels = buffer.getNumChannels();
    const double scale = std::pow (2.0, bitDepth - 1);
    const int shift = 32 - bitDepth;
    std::vector<std::vector<int>> ints ((size_t) channels, std::vector<int> (chunk));
    std::vector<const int*> pointers ((size_t) channels + 1, nullptr);

    for (int start = 0; start < buffer.getNumSamples(); start += chunk)
    {
        if (start % (chunk * 8) == 0 && ! goOn (start))
            return false;
        const int n = std::min (chunk, buffer.getNumSamples() - start);
        for (int c = 0; c < channels; ++c)
        {
            const float* in = buffer.getReadPointer (c, start);
            int* out = ints[(size_t) c].data();
            for (int i = 0; i < n; ++i)
            {
                const double x = std::isfinite (in[i]) ? (double) in[i] : 0.0;
                const double step = juce::jlimit (-scale, scale - 1.0, std::round (x * scale));
                out[i] = (int) ((juce::int64) step * ((juce::int64) 1 << shift));
            }
            pointers[(size_t) c] = out;
        }
        if (! writer.write (pointers.data(), n))
            return false;
    }
    return true;
}
}

ExportResult AudioExportWriter::write (const juce::AudioBuffer<float>& processed, double sampleRate,
                                       const juce::File& target, const ExportSettings& settings, const Progress& progress)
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

    std::unique_ptr<juce::AudioFormat> format;
    if (settings.extension == "wav")
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    // Only dither needs a copy; without it a long track is written straight from the buffer.
    const bool dithered = settings.bitDepth != 32 && settings.dither != DitherType::none;
    juce::AudioBuffer<float> ditheredCopy;
    if (dithered)
    {
        ditheredCopy.makeCopyOf (processed);
        addDither (ditheredCopy, settings.bitDepth, settings.dither, sampleRate);
    }
    const auto& samples = dithered ? ditheredCopy : processed;

    AtomicFileReplacement replacement (target, AtomicFileReplacement::Naming::hidden);
    {
        auto stream = replacement.getTemporaryFile().createOutputStream();
        if (stream == nullptr || stream->failedToOpen())
            return fail ("the file cannot be created in that folder (is it writable?)");

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
            stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), settings.bitDepth, {}, 0));
        if (writer == nullptr)
            return fail ("the " + settings.extension.toUpperCase() + " format cannot hold " + countOf (samples.getNumChannels(), "channel")
                         + " at " + juce::String (settings.bitDepth) + " bits and " + juce::String (sampleRate) + " Hz");
        stream.release(); // the writer owns it now

        bool stopped = false;
        if (! writeSamples (*writer, samples, settings.bitDepth, progress, stopped))
        {
            if (stopped)
                return { false, "Saving " + target.getFullPathName() + " was cancelled", true };
            return fail ("writing failed (is the disk full?)");
        }
    }

    if (! replacement.commit())
        return fail ("the finished file could not replace the old one");
    return { true, {} };
}

BackgroundJob::Task AudioExportWriter::saveTask (std::shared_ptr<const juce::AudioBuffer<float>> processed, double sampleRate,
                                                 const juce::File& target, const ExportSettings& settings)
{
    BackgroundJob::Task task;
    task.run = [processed, sampleRate, target, settings] (JobContext& context)
    {
        context.stage ("Saving " + target.getFileName().toStdString());
        const auto result = write (processed != nullptr ? *processed : juce::AudioBuffer<float>(), sampleRate, target, settings,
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
