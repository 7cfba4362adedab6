#include "export/ExportStream.h"

#include "base/ValueFormat.h"

#include <cmath>

ExportStream::ExportStream (const juce::File& target, const ExportSettings& s, double sampleRate, int channels,
                            juce::int64 framesPerChannel)
    : settings (s), numChannels (channels), replacement (target, AtomicFileReplacement::Naming::hidden),
      noise (s.bitDepth, s.dither, sampleRate, channels, framesPerChannel)
{
    std::unique_ptr<juce::AudioFormat> format;
    if (settings.extension == "wav")
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    auto stream = replacement.getTemporaryFile().createOutputStream();
    if (stream == nullptr || stream->failedToOpen())
    {
        error = "the file cannot be created in that folder (is it writable?)";
        return;
    }
    writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, settings.bitDepth, {}, 0));
    if (writer == nullptr)
    {
        error = "the " + settings.extension.toUpperCase() + " format cannot hold " + countOf (numChannels, "channel") + " at "
                + juce::String (settings.bitDepth) + " bits and " + juce::String (sampleRate) + " Hz";
        return;
    }
    stream.release(); // the writer owns it now
    noisy.resize ((size_t) blockSize);
    ints.resize ((size_t) (numChannels * blockSize));
}

ExportStream::~ExportStream()
{
    // Closes the file before the temporary is deleted.
    writer.reset();
}

bool ExportStream::write (const float* const* channels, int n, float* const* asRead)
{
    if (writer == nullptr || committed)
        return false;

    for (int offset = 0; offset < n; offset += blockSize)
    {
        const int m = std::min (blockSize, n - offset);
        if (writer->isFloatingPoint())
        {
            std::vector<const float*> pointers ((size_t) numChannels + 1, nullptr);
            for (int c = 0; c < numChannels; ++c)
            {
                pointers[(size_t) c] = channels[c] + offset;
                if (asRead != nullptr)
                    std::copy (channels[c] + offset, channels[c] + offset + m, asRead[c] + offset);
            }
            if (! writer->writeFromFloatArrays (pointers.data(), numChannels, m))
                return false;
            continue;
        }

        // JUCE's integer conversion truncates; the samples are rounded to the nearest step here
        // and handed over left-justified, so the writer's shift is exact. Beyond full scale
        // they clip.
        const double scale = std::pow (2.0, settings.bitDepth - 1);
        const int shift = 32 - settings.bitDepth;
        std::vector<const int*> pointers ((size_t) numChannels + 1, nullptr);
        for (int c = 0; c < numChannels; ++c)
        {
            const float* in = channels[c] + offset;
            if (noise.isActive())
            {
                std::copy (in, in + m, noisy.data());
                noise.add (c, noisy.data(), m);
                in = noisy.data();
            }
            int* out = ints.data() + (size_t) (c * blockSize);
            for (int i = 0; i < m; ++i)
            {
                const double x = std::isfinite (in[i]) ? (double) in[i] : 0.0;
                const double step = juce::jlimit (-scale, scale - 1.0, std::round (x * scale));
                out[i] = (int) ((juce::int64) step * ((juce::int64) 1 << shift));
            }
            if (asRead != nullptr)
                for (int i = 0; i < m; ++i)
                    asRead[c][offset + i] = (float) out[i] * (1.0f / 2147483648.0f);
            pointers[(size_t) c] = out;
        }
        if (! writer->write (pointers.data(), m))
            return false;
    }
    return true;
}

bool ExportStream::commit()
{
    if (writer == nullptr || committed)
        return false;
    // Flushes and closes the file (and fixes its header) before it is moved.
    writer.reset();
    committed = true;
    if (! replacement.commit())
    {
        error = "the finished file could not replace the old one";
        return false;
    }
    return true;
}
