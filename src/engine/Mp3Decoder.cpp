#include "engine/Mp3Decoder.h"

#include "engine/EncodedFileCheck.h"

#include <mpg123.h>

#include <cstdio>
#include <mutex>

// The stream as the decoder sees it: from `skip` on.
struct Mp3Source
{
    juce::InputStream& stream;
    juce::int64 skip = 0;
};

namespace
{

mpg123_ssize_t readStream (void* source, void* buffer, size_t bytes)
{
    return static_cast<Mp3Source*> (source)->stream.read (buffer, (int) std::min (bytes, (size_t) 1 << 30));
}

off_t seekStream (void* source, off_t offset, int whence)
{
    auto& [s, skip] = *static_cast<Mp3Source*> (source);
    const juce::int64 base = whence == SEEK_SET ? skip : whence == SEEK_CUR ? s.getPosition() : s.getTotalLength();
    const auto target = base + (juce::int64) offset;
    if (target < skip || ! s.setPosition (target))
        return -1;
    return (off_t) (s.getPosition() - skip);
}
}

struct Mp3Decoder::Handle
{
    mpg123_handle* mh = nullptr;
    ~Handle()
    {
        if (mh != nullptr)
        {
            mpg123_close (mh);
            mpg123_delete (mh);
        }
    }
};

Mp3Decoder::Mp3Decoder (juce::InputStream& stream) : handle (std::make_unique<Handle>())
{
    // Needed once by libraries older than 1.27; harmless later.
    static std::once_flag initialised;
    std::call_once (initialised, [] { mpg123_init(); });

    int status = MPG123_OK;
    handle->mh = mpg123_new (nullptr, &status);
    auto* mh = handle->mh;
    if (mh == nullptr)
    {
        why = "the MP3 decoder could not start (" + juce::String (mpg123_plain_strerror (status)) + ")";
        return;
    }
    // Gapless; one format for the whole stream (a stream that changes it mid-way ends there,
    // and so does one that runs past its header's frame count); float at the stream's own rate.
    mpg123_param (mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_NO_FRANKENSTEIN, 0.0);
    mpg123_param (mh, MPG123_RESYNC_LIMIT, -1, 0.0);
    mpg123_format_none (mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates (&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format (mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    // An ID3v2 tag that claims more than the file holds is damaged: the decoder would skip the
    // whole file. Past its ten-byte header the decoder finds the first frame after the tag's
    // bytes by itself.
    source = std::make_unique<Mp3Source> (Mp3Source { stream, 0 });
    if (EncodedFileCheck::id3v2Length (stream) > stream.getTotalLength())
        source->skip = 10;
    stream.setPosition (source->skip);
    if (mpg123_replace_reader_handle (mh, readStream, seekStream, nullptr) != MPG123_OK
        || mpg123_open_handle (mh, source.get()) != MPG123_OK)
    {
        why = "the MP3 decoder could not open the file (" + juce::String (mpg123_strerror (mh)) + ")";
        return;
    }

    long r = 0;
    int c = 0, encoding = 0;
    if (mpg123_getformat (mh, &r, &c, &encoding) != MPG123_OK || r <= 0 || c < 1 || c > 2)
    {
        why = "the file holds no whole MPEG audio frame";
        return;
    }
    rate = (double) r;
    channels = c;
    const auto length = mpg123_length (mh);
    expected = length > 0 ? (juce::int64) length : 0;
    long accurate = 0;
    exactLength = expected > 0 && mpg123_getstate (mh, MPG123_ACCURATE, &accurate, nullptr) == MPG123_OK && accurate != 0;
}

Mp3Decoder::~Mp3Decoder() = default;

int Mp3Decoder::read (juce::AudioBuffer<float>& dest, int maxFrames)
{
    if (why.isNotEmpty() || ended || maxFrames <= 0)
        return 0;
    interleaved.resize ((size_t) maxFrames * (size_t) channels);
    const size_t wanted = interleaved.size() * sizeof (float);
    size_t filled = 0;
    int idle = 0;
    while (filled < wanted)
    {
        size_t done = 0;
        const int status = mpg123_read (handle->mh, reinterpret_cast<unsigned char*> (interleaved.data()) + filled,
                                        wanted - filled, &done);
        filled += done;
        idle = done > 0 ? 0 : idle + 1;
        bool sameFormat = status == MPG123_OK;
        if (status == MPG123_NEW_FORMAT)
        {
            long r = 0;
            int c = 0, encoding = 0;
            sameFormat = mpg123_getformat (handle->mh, &r, &c, &encoding) == MPG123_OK && (double) r == rate && c == channels;
        }
        // The end, or damage the decoder could not resync over: what came before is the track.
        if (! sameFormat || idle > 16)
        {
            ended = true;
            break;
        }
    }
    // Whole frames only: a stream cut inside a sample leaves no half of it.
    filled -= filled % (sizeof (float) * (size_t) channels);
    const int frames = (int) (filled / (sizeof (float) * (size_t) channels));
    for (int ch = 0; ch < channels; ++ch)
    {
        float* out = dest.getWritePointer (ch);
        for (int i = 0; i < frames; ++i)
            out[i] = interleaved[(size_t) (i * channels + ch)];
    }
    return frames;
}
