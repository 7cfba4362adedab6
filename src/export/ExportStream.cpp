#include "export/ExportStream.h"

#include "base/ValueFormat.h"
#include "export/AiffFloatWriter.h"

#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Samples to steps of a word of bitDepth bits, left-justified in 32: rounded half away from
// zero (as std::round does), clipped beyond full scale; not a number or infinite: silence. A
// float times a power of two up to 2^23 is exact in a double and has at most 24 significant
// bits, so adding a signed half is exact wherever it can matter, and truncating it rounds.
void roundToSteps (const float* in, int* out, int n, int bitDepth) noexcept
{
    const double scale = std::pow (2.0, bitDepth - 1);
    const double top = scale - 1.0, bottom = -scale;
    const int shift = 32 - bitDepth;
    int i = 0;
#if defined(__SSE2__)
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    const __m128 signOfFloat = _mm_set1_ps (-0.0f);
    const __m128d signOfDouble = _mm_set1_pd (-0.0), half = _mm_set1_pd (0.5);
    const __m128d scales = _mm_set1_pd (scale), tops = _mm_set1_pd (top), bottoms = _mm_set1_pd (bottom);
    const __m128i shifts = _mm_cvtsi32_si128 (shift);
    auto steps = [&] (__m128d x)
    {
        const __m128d v = _mm_mul_pd (x, scales);
        const __m128d r = _mm_add_pd (v, _mm_or_pd (_mm_and_pd (v, signOfDouble), half));
        return _mm_cvttpd_epi32 (_mm_min_pd (_mm_max_pd (r, bottoms), tops));
    };
    for (; i + 4 <= n; i += 4)
    {
        __m128 f = _mm_loadu_ps (in + i);
        f = _mm_and_ps (f, _mm_cmple_ps (_mm_andnot_ps (signOfFloat, f), largest));
        const __m128i low = steps (_mm_cvtps_pd (f));
        const __m128i high = steps (_mm_cvtps_pd (_mm_movehl_ps (f, f)));
        _mm_storeu_si128 ((__m128i*) (out + i), _mm_sll_epi32 (_mm_unpacklo_epi64 (low, high), shifts));
    }
#endif
    for (; i < n; ++i)
    {
        const float x = std::abs (in[i]) <= std::numeric_limits<float>::max() ? in[i] : 0.0f;
        const double v = (double) x * scale;
        const double r = std::min (std::max (v + std::copysign (0.5, v), bottom), top);
        out[i] = (int) ((std::uint32_t) (int) r << shift);
    }
}
}

ExportStream::ExportStream (const juce::File& target, const ExportSettings& s, double sampleRate, int channels,
                            juce::int64 framesPerChannel)
    : settings (s), numChannels (channels), replacement (target, AtomicFileReplacement::Naming::hidden),
      noise (s.bitDepth, s.isLossy() ? DitherType::none : s.dither, sampleRate, channels, framesPerChannel)
{
    if (const auto why = settings.refusal (sampleRate); why.isNotEmpty())
    {
        error = why;
        return;
    }
    auto stream = replacement.getTemporaryFile().createOutputStream();
    if (stream == nullptr || stream->failedToOpen())
    {
        error = "the file cannot be created in that folder (is it writable?)";
        return;
    }
    scaled.resize ((size_t) (numChannels * blockSize));
    if (settings.isLossy())
    {
        mp3File = std::move (stream);
        mp3 = std::make_unique<Mp3Encoder> (*mp3File, sampleRate, numChannels, settings.mp3Bitrate);
        error = mp3->error();
        return;
    }

    std::unique_ptr<juce::AudioFormat> format;
    if (settings.extension == "wav")
        format = std::make_unique<juce::WavAudioFormat>();
    else if (settings.extension == "flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();
    // JUCE writes no float AIFF; 32 bits there are AIFF-C "fl32", as 32 bits in WAV are float.
    if (settings.extension == "aiff" && settings.bitDepth == 32)
        writer = std::make_unique<AiffFloatWriter> (stream.get(), sampleRate, (unsigned int) numChannels);
    else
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
    mp3.reset();
    mp3File.reset();
}

bool ExportStream::write (const float* const* channels, int n, float* const* asRead)
{
    if ((writer == nullptr && mp3 == nullptr) || finished)
        return false;

    for (int offset = 0; offset < n; offset += blockSize)
    {
        const int m = std::min (blockSize, n - offset);
        std::vector<const float*> in ((size_t) numChannels + 1, nullptr);
        for (int c = 0; c < numChannels; ++c)
        {
            in[(size_t) c] = channels[c] + offset;
            if (gain != 1.0f)
            {
                float* x = scaled.data() + (size_t) (c * blockSize);
                for (int i = 0; i < m; ++i)
                    x[i] = gain * in[(size_t) c][i];
                in[(size_t) c] = x;
            }
        }

        if (mp3 != nullptr || writer->isFloatingPoint())
        {
            if (asRead != nullptr)
                for (int c = 0; c < numChannels; ++c)
                    std::copy (in[(size_t) c], in[(size_t) c] + m, asRead[c] + offset);
            if (! (mp3 != nullptr ? mp3->encode (in.data(), m) : writer->writeFromFloatArrays (in.data(), numChannels, m)))
                return false;
            continue;
        }

        // JUCE's integer conversion truncates; the samples are rounded to the nearest step here
        // and handed over left-justified, so the writer's shift is exact. Beyond full scale
        // they clip.
        std::vector<const int*> pointers ((size_t) numChannels + 1, nullptr);
        for (int c = 0; c < numChannels; ++c)
        {
            const float* x = in[(size_t) c];
            if (noise.isActive())
            {
                std::copy (x, x + m, noisy.data());
                noise.add (c, noisy.data(), m);
                x = noisy.data();
            }
            int* out = ints.data() + (size_t) (c * blockSize);
            roundToSteps (x, out, m, settings.bitDepth);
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

bool ExportStream::finish()
{
    if (finished)
        return error.isEmpty();
    if (writer == nullptr && mp3 == nullptr)
        return false;
    finished = true;
    // Flushes and closes the file (and fixes its header) before tags go in and it is moved.
    if (mp3 != nullptr)
    {
        const bool ok = mp3->finish();
        mp3File.reset();
        if (! ok)
        {
            error = "writing failed (is the disk full?)";
            return false;
        }
    }
    writer.reset();
    if (! settings.tags.isEmpty() && ! settings.tags.writeTo (replacement.getTemporaryFile(), settings.extension, error))
        return false;
    return true;
}

bool ExportStream::commit()
{
    if (committed || ! finish())
        return false;
    committed = true;
    if (! replacement.commit())
    {
        error = "the finished file could not replace the old one";
        return false;
    }
    return true;
}
