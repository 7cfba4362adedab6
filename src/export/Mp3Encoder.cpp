/*
 * Turns float audio into a constant-bit-rate MP3 through LAME and, separately, decodes a finished
 * MP3 with mpg123 to measure it. The constructor either readies the LAME handle or leaves it null
 * with a reason in why, and encode() and finish() then return false. After the last encode(),
 * finish() writes the frames LAME still holds and seeks back to firstFrameAt, so the stream must
 * be seekable. measureDecoded() shares no state with an encoder and opens the file by path, so the
 * file must be complete by then.
 */
#include "export/Mp3Encoder.h"

#include "dsp/MeterTruePeakDetector.h"

#include <lame/lame.h>
#include <mpg123.h>

#include <memory>

bool Mp3Encoder::holdsRate (double sampleRate) noexcept
{
    for (const double r : { 8000.0, 11025.0, 12000.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0 })
        if (sampleRate == r)
            return true;
    return false;
}

Mp3Encoder::Mp3Encoder (juce::OutputStream& stream, double sampleRate, int numChannels, int kbps)
    : out (stream), firstFrameAt (stream.getPosition()), channels (numChannels)
{
    if (! holdsRate (sampleRate))
    {
        why = "MP3 holds rates up to 48000 Hz, not " + juce::String (sampleRate) + " Hz";
        return;
    }
    if (numChannels < 1 || numChannels > 2)
    {
        why = "MP3 holds one or two channels";
        return;
    }
    lame = lame_init();
    if (lame == nullptr)
    {
        why = "the MP3 encoder could not start";
        return;
    }
    lame_set_in_samplerate (lame, (int) sampleRate);
    // Set to the input rate because LAME otherwise picks an output rate itself, which can be lower
    // at small bitrates.
    lame_set_out_samplerate (lame, (int) sampleRate);
    lame_set_num_channels (lame, numChannels);
    lame_set_mode (lame, numChannels == 1 ? MONO : JOINT_STEREO);
    lame_set_VBR (lame, vbr_off);
    lame_set_brate (lame, kbps);
    lame_set_quality (lame, 2);
    lame_set_bWriteVbrTag (lame, 1);
    // Has to follow the settings, which it checks together. On failure the handle is closed and
    // nulled, so that the destructor does not close it again.
    if (lame_init_params (lame) < 0)
    {
        why = "the MP3 encoder does not take " + juce::String (kbps) + " kbps at " + juce::String (sampleRate) + " Hz";
        lame_close (lame);
        lame = nullptr;
    }
}

Mp3Encoder::~Mp3Encoder()
{
    if (lame != nullptr)
        lame_close (lame);
}

bool Mp3Encoder::encode (const float* const* in, int numFrames)
{
    if (lame == nullptr)
        return false;
    // LAME's worst case for n frames.
    encoded.resize ((size_t) (numFrames + numFrames / 4 + 7200));
    // For 8192 frames the buffer holds 8192 + 2048 + 7200 = 17440 bytes. A negative result is an
    // error code; testing it first keeps the cast to size_t from turning it into a huge length.
    const int bytes = lame_encode_buffer_ieee_float (lame, in[0], channels > 1 ? in[1] : in[0], numFrames, encoded.data(),
                                                     (int) encoded.size());
    return bytes >= 0 && out.write (encoded.data(), (size_t) bytes);
}

bool Mp3Encoder::finish()
{
    if (lame == nullptr)
        return false;
    encoded.resize (7200);
    const int bytes = lame_encode_flush (lame, encoded.data(), (int) encoded.size());
    if (bytes < 0 || ! out.write (encoded.data(), (size_t) bytes))
        return false;
    // The tag frame holds the delay, the padding and the length, known only now.
    unsigned char tag[2880];
    const size_t tagBytes = lame_get_lametag_frame (lame, tag, sizeof (tag));
    if (tagBytes == 0 || tagBytes > sizeof (tag))
        return true;
    // The tag replaces the frame LAME reserved at the start; going back to end lets later writes
    // follow the audio.
    const auto end = out.getPosition();
    if (! out.setPosition (firstFrameAt) || ! out.write (tag, tagBytes) || ! out.setPosition (end))
        return false;
    out.flush();
    return true;
}

std::optional<Mp3Encoder::Decoded> Mp3Encoder::measureDecoded (const juce::File& mp3)
{
    int status = MPG123_OK;
    const std::unique_ptr<mpg123_handle, void (*) (mpg123_handle*)> handle (mpg123_new (nullptr, &status), mpg123_delete);
    if (handle == nullptr)
        return {};
    // Gapless decoding drops the delay and padding, so they are not counted as frames; float
    // output keeps peaks above 1.0, which integer samples would clip.
    mpg123_param (handle.get(), MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);
    mpg123_format_none (handle.get());
    for (const long rate : { 8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L })
        mpg123_format (handle.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open (handle.get(), mp3.getFullPathName().toRawUTF8()) != MPG123_OK)
        return {};
    long rate = 0;
    int numChannels = 0, encoding = 0;
    if (mpg123_getformat (handle.get(), &rate, &numChannels, &encoding) != MPG123_OK || numChannels < 1 || numChannels > 2)
        return {};

    const DSP::MeterTruePeakDetector detector ((double) rate);
    std::vector<DSP::MeterTruePeakDetector::Stream> peaks;
    for (int c = 0; c < numChannels; ++c)
        peaks.emplace_back (detector);
    std::vector<float> interleaved (8192), channel (8192 / 2 + 1);
    Decoded decoded;
    for (;;)
    {
        size_t bytes = 0;
        status = mpg123_read (handle.get(), reinterpret_cast<unsigned char*> (interleaved.data()),
                              interleaved.size() * sizeof (float), &bytes);
        const int frames = (int) (bytes / sizeof (float) / (size_t) numChannels);
        for (int c = 0; c < numChannels; ++c)
        {
            for (int i = 0; i < frames; ++i)
                channel[(size_t) i] = interleaved[(size_t) (i * numChannels + c)];
            peaks[(size_t) c].add (channel.data(), frames);
        }
        decoded.frames += frames;
        // Tested after the samples are added, since the call that reports the end may deliver some
        // too.
        if (status == MPG123_DONE)
            break;
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
            return {};
    }
    for (const auto& p : peaks)
        decoded.truePeak = std::max (decoded.truePeak, p.peak());
    return decoded;
}
