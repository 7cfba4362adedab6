/*
 * Saves a finished master to disk and adds dither noise to a buffer. write() checks the samples
 * and the folder, then pushes the audio through an ExportStream in blocks, finishes it and commits
 * it. For a lossy format it decodes the temporary file between those last two steps, and if the
 * true peak is above the ceiling it starts a new stream at lower gain. saveTask wraps write() as a
 * background job, using the progress callback as the cancel check and turning the result into a
 * job outcome. refusal() is a separate check that write() does not make.
 */
#include "export/AudioExportWriter.h"

#include "export/DitherNoise.h"
#include "export/ExportStream.h"
#include "export/Mp3Encoder.h"

#include "dsp/Biquad.h"

#include <cmath>
#include <random>

// An empty string means the settings are accepted. The comparison is case-sensitive, so "WAV" is
// refused; for mp3 the bit depth is ignored.
juce::String ExportSettings::refusal (double sampleRate) const
{
    if (extension == "mp3")
    {
        if (! Mp3Encoder::holdsBitrate (mp3Bitrate))
            return "MP3 bit rates are 128, 160, 192, 224, 256 or 320 kbps, not " + juce::String (mp3Bitrate);
        if (! Mp3Encoder::holdsRate (sampleRate))
            return "MP3 holds rates up to 48000 Hz, not " + juce::String (sampleRate) + " Hz (choose 44100 or 48000)";
        return {};
    }
    if (extension == "flac" && bitDepth != 16 && bitDepth != 24)
        return "FLAC holds 16 or 24 bits, not " + juce::String (bitDepth);
    if (extension != "wav" && extension != "aiff" && extension != "flac")
        return "the format must be wav, aiff, flac or mp3";
    return {};
}

juce::String AudioExportWriter::proposedFileName (const juce::String& baseName, const juce::String& extension)
{
    return baseName + ".tamberlo." + extension;
}

void AudioExportWriter::addDither (juce::AudioBuffer<float>& buffer, int bitDepth, DitherType type, double sampleRate)
{
    if (bitDepth == 32 || type == DitherType::none)
        return;

    // One step of the target depth with full scale at 1.0: 1/32768 for 16 bits.
    const float lsb = (float) (1.0 / std::pow (2.0, bitDepth - 1));
    // A fixed seed: the same input gives the same dithered output each time.
    std::mt19937 random (5489u);
    auto next = [&] { return (float) random() / 4294967296.0f * (2.0f * lsb) - lsb; };

    float carried = next();

    auto bandPass = DitherNoise::powR2Shape (sampleRate);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* samples = buffer.getWritePointer (c);
        // The filter state starts afresh for each channel, while the random sequence runs on, so
        // the channels get different noise.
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
                    // Each step moves carried towards zero, and often past it, by at most one lsb,
                    // so it stays within one lsb either way: in lsb, 0.3 less 0.8 gives -0.5, then
                    // plus 0.2 gives -0.3.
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

    // Dithered and rounded (or encoded) block by block as it is written: the master is never
    // copied. A lossy file over its ceiling once decoded is encoded again, quieter by the excess.
    const int channels = processed.getNumChannels();
    juce::AudioBuffer<float> asRead (written ? channels : 0, written ? ExportStream::blockSize : 0);
    std::vector<const float*> in ((size_t) channels);
    ExportResult result { true, {} };
    float gain = 1.0f;
    for (int encoding = 1;; ++encoding)
    {
        // Each attempt starts a new stream from the first frame, so progress also begins again at
        // 0.
        ExportStream stream (target, settings, sampleRate, channels, processed.getNumSamples());
        if (stream.getError().isNotEmpty())
            return fail (stream.getError());
        stream.setGain (gain);
        for (int start = 0; start < processed.getNumSamples(); start += ExportStream::blockSize)
        {
            // Progress is reported every eighth block, the first included; a false answer ends the
            // save there without a commit.
            if (start % (8 * ExportStream::blockSize) == 0 && progress != nullptr
                && ! progress ((float) start / (float) std::max (1, processed.getNumSamples())))
                return { false, "Saving " + target.getFullPathName() + " was cancelled", true };
            const int n = std::min (ExportStream::blockSize, processed.getNumSamples() - start);
            for (int c = 0; c < channels; ++c)
                in[(size_t) c] = processed.getReadPointer (c, start);
            // A lossy file may be encoded again: its blocks are told once, at the end.
            const bool tell = written && ! settings.isLossy();
            // For formats that are not lossy the stream gets asRead to fill, and written is handed
            // those samples instead of the master's.
            if (! stream.write (in.data(), n, tell ? asRead.getArrayOfWritePointers() : nullptr))
                return fail ("writing failed (is the disk full?)");
            if (tell)
                written (asRead.getArrayOfReadPointers(), n);
        }
        if (! stream.finish())
            return fail (stream.getError());
        result.encodings = encoding;
        result.codecGain = gain;
        if (settings.isLossy())
        {
            const auto decoded = Mp3Encoder::measureDecoded (stream.getTemporaryFile());
            if (! decoded)
                return fail ("the MP3 just written does not decode");
            // The floor keeps the logarithm finite for a silent file: 1e-15 is -300 dB.
            const double peakDb = 20.0 * std::log10 (std::max (1.0e-15, (double) decoded->truePeak));
            result.decodedTruePeakDb = (float) peakDb;
            // With a ceiling of -1 dB and a decoded peak of -0.4 dB, the first retry lowers the
            // gain by 0.65 dB, a factor of about 0.928; the cuts add up over retries. On the last
            // permitted attempt the file is committed even if it is still above, and
            // decodedTruePeakDb tells the caller.
            if (settings.codecCeilingDb && peakDb > *settings.codecCeilingDb && encoding < maximumEncodings)
            {
                // A little more than the excess, more each time (the encoder's overshoot moves
                // with the gain), so the next decode lands under rather than on it.
                gain *= (float) std::pow (10.0, (*settings.codecCeilingDb - peakDb - 0.05 * encoding) / 20.0);
                continue;
            }
        }
        if (! stream.commit())
            return fail (stream.getError());
        // The listener gets the master scaled by the gain that was finally used, not the decoded
        // MP3, and only once the commit has succeeded.
        if (written && settings.isLossy())
            for (int start = 0; start < processed.getNumSamples(); start += ExportStream::blockSize)
            {
                const int n = std::min (ExportStream::blockSize, processed.getNumSamples() - start);
                for (int c = 0; c < channels; ++c)
                    juce::FloatVectorOperations::multiply (asRead.getWritePointer (c), processed.getReadPointer (c, start), gain, n);
                written (asRead.getArrayOfReadPointers(), n);
            }
        return result;
    }
}

BackgroundJob::Task AudioExportWriter::saveTask (std::shared_ptr<const juce::AudioBuffer<float>> processed, double sampleRate,
                                                 const juce::File& target, const ExportSettings& settings,
                                                 std::function<void (const ExportResult&)> finished)
{
    BackgroundJob::Task task;
    task.run = [processed, sampleRate, target, settings, finished] (JobContext& context)
    {
        context.stage ("Saving " + target.getFileName().toStdString());
        // Both sides lvalues: a temporary on one side would make the other a copy of the master.
        const juce::AudioBuffer<float> nothing;
        // A null master becomes a buffer without channels, which write() refuses with its own
        // message.
        const auto& master = processed != nullptr ? *processed : nothing;
        const auto result = write (master, sampleRate, target, settings,
                                   [&context] (float fraction)
                                   {
                                       context.progress (fraction, fraction);
                                       return ! context.shouldStop();
                                   });
        // Runs on the thread that executes the task, for cancelled and failed saves as well.
        if (finished)
            finished (result);
        // Tested before ok, since a cancelled result has ok false too and would count as failed.
        if (result.cancelled)
            return JobOutcome { JobOutcome::cancelled, {} };
        return result.ok ? JobOutcome {} : JobOutcome { JobOutcome::failed, result.error };
    };
    return task;
}
