/*
 * Runs libFLAC over a JUCE stream and turns its delivery of whole blocks into reads of any size.
 * The constructor registers the callbacks and decodes the metadata, which sets the channels,
 * sample size, rate and declared length. read then asks for one block at a time, the write
 * callback leaves it in reservoir, and read copies it out from there. reservoirStart and
 * reservoirEnd join the two sides: when they are equal the reservoir is empty and may be
 * overwritten.
 */
#include "engine/FlacDecoder.h"

#include <FLAC/stream_decoder.h>

// The data pointer libFLAC hands to these functions is the FlacDecoder given as this at
// initialisation.
struct FlacDecoder::Callbacks
{
    static FlacDecoder& self (void* data) { return *static_cast<FlacDecoder*> (data); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        // Capped at 1 GiB so that the size fits JUCE's int. A failed read, negative in JUCE,
        // becomes zero bytes and ends the stream like a normal end.
        const int n = self (data).input.read (buffer, (int) std::min (*bytes, (size_t) 1 << 30));
        *bytes = (size_t) std::max (0, n);
        return n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        return self (data).input.setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                    : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = (FLAC__uint64) self (data).input.getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* total, void* data)
    {
        *total = (FLAC__uint64) self (data).input.getTotalLength();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (const FLAC__StreamDecoder*, void* data) { return self (data).input.isExhausted(); }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* data)
    {
        auto& d = self (data);
        const int n = (int) frame->header.blocksize;
        // A frame that does not match the stream information is damage, not a new format.
        if ((int) frame->header.channels != d.channels || n <= 0)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        // Needed only for a block larger than the stream information announced. Old samples need
        // not be kept, as read asks for a block only when the reservoir is empty.
        if (n > d.reservoir.getNumSamples())
            d.reservoir.setSize (d.channels, n, false, false, true);
        // Left-justified into 32 bits and scaled as JUCE's FLAC reader does, so masters stay the same.
        const int shift = 32 - d.bits;
        // For 16 bits the shift is 16: sample 16384 becomes 2^30 and then 0.5, and -32768 becomes
        // -1.0. Shifting as unsigned avoids shifting a negative number; the cast back restores the
        // sign.
        for (int c = 0; c < d.channels; ++c)
        {
            float* out = d.reservoir.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                out[i] = (float) (FLAC__int32) ((FLAC__uint32) buffer[c][i] << shift) * (1.0f / 2147483648.0f);
        }
        d.reservoirStart = 0;
        d.reservoirEnd = n;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data)
    {
        auto& d = self (data);
        if (m->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        // write relies on these values: it compares each frame's channels with them and takes its
        // shift from bits.
        d.channels = (int) m->data.stream_info.channels;
        d.bits = (int) m->data.stream_info.bits_per_sample;
        d.rate = (double) m->data.stream_info.sample_rate;
        d.declared = (juce::int64) m->data.stream_info.total_samples;
        d.reservoir.setSize (d.channels, (int) m->data.stream_info.max_blocksize);
    }

    // Lost sync and bad frames: libFLAC skips them and goes on; what decodes is the track.
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
};

namespace
{
FLAC__StreamDecoder* flac (void* d) { return static_cast<FLAC__StreamDecoder*> (d); }
}

FlacDecoder::FlacDecoder (juce::InputStream& stream) : input (stream)
{
    auto* d = FLAC__stream_decoder_new();
    // Stored before initialisation is tried, so the destructor also frees a decoder that could not
    // start.
    decoder = d;
    input.setPosition (0);
    if (d == nullptr
        || FLAC__stream_decoder_init_stream (d, Callbacks::read, Callbacks::seek, Callbacks::tell, Callbacks::length,
                                             Callbacks::eof, Callbacks::write, Callbacks::metadata, Callbacks::error, this)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        why = "the FLAC decoder could not start";
        return;
    }
    // Reaching the end of the metadata does not prove that stream information was seen: without it
    // the fields are still zero and are refused here. The bounds on bits also keep the shift in
    // write between 0 and 28.
    if (! FLAC__stream_decoder_process_until_end_of_metadata (d) || channels < 1 || bits < 4 || bits > 32 || rate <= 0.0)
        why = "the FLAC file's stream information could not be read";
}

FlacDecoder::~FlacDecoder()
{
    if (decoder != nullptr)
    {
        FLAC__stream_decoder_finish (flac (decoder));
        FLAC__stream_decoder_delete (flac (decoder));
    }
}

// What a call does not use stays for the next: asking for 1000 frames of a 4096-frame block leaves
// 3096 in the reservoir.
int FlacDecoder::read (juce::AudioBuffer<float>& dest, int maxFrames)
{
    if (why.isNotEmpty())
        return 0;
    int done = 0;
    while (done < maxFrames)
    {
        // A stream that gives its length ends there, whatever follows.
        if (declared > 0 && delivered >= declared)
            break;
        if (reservoirStart == reservoirEnd)
        {
            if (ended)
                break;
            auto* d = flac (decoder);
            // Setting ended does not leave the loop yet, because the same call may have delivered
            // a block that still has to be copied out.
            if (! FLAC__stream_decoder_process_single (d)
                || FLAC__stream_decoder_get_state (d) == FLAC__STREAM_DECODER_END_OF_STREAM)
                ended = true;
            if (reservoirStart == reservoirEnd)
            {
                if (ended)
                    break;
                // libFLAC can get through a step without delivering audio, for example after lost
                // sync, so it is asked again.
                continue;
            }
        }
        auto n = std::min (maxFrames - done, reservoirEnd - reservoirStart);
        // Trims the last block: with 10000 frames declared and blocks of 4096, the third one gives
        // 1808.
        if (declared > 0)
            n = (int) std::min ((juce::int64) n, declared - delivered);
        for (int c = 0; c < channels; ++c)
            dest.copyFrom (c, done, reservoir, c, reservoirStart, n);
        reservoirStart += n;
        done += n;
        delivered += n;
    }
    return done;
}
