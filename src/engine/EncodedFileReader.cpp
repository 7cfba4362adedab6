/*
 * Opens a compressed file, picks one of three decoders by the leading bytes and hands out the
 * audio piece by piece. open runs the header check for the format first and only then builds a
 * decoder on the same stream, whose figures are bounded and validated afterwards. A failure leaves
 * its text in why, which makes decode return -1 at once. decode pulls from whichever decoder was
 * made, never past limit.
 */
#include "engine/EncodedFileReader.h"

#include "engine/FlacDecoder.h"
#include "engine/Mp3Decoder.h"
#include "engine/PcmFileDecoder.h"

#include <cstring>
#include <limits>

#include <sys/stat.h>

EncodedFileReader::EncodedFileReader (std::unique_ptr<juce::FileInputStream> stream)
{
    open (std::move (stream));
}

EncodedFileReader::EncodedFileReader (const juce::File& file)
{
    if (auto stream = openRegularFile (file, why))
        open (std::move (stream));
    // A length that is not credible is let through here, because limit still stops decode at the
    // largest int.
    if (why.isEmpty() && credible && frames > std::numeric_limits<int>::max())
        why = "the file is too long (more than 2147483647 samples per channel)";
}

void EncodedFileReader::open (std::unique_ptr<juce::FileInputStream> stream)
{
    input = std::move (stream);
    EncodedFileCheck::Verdict verdict;
    // From the start: whoever looked at the stream before may have left it anywhere.
    char magic[4] = {};
    input->setPosition (0);
    input->read (magic, 4);
    // Looks past an ID3v2 tag, so a tagged FLAC file is caught here and does not fall through to
    // the MPEG branch.
    const bool isFlac = EncodedFileCheck::isFlac (*input);
    const bool isOgg = ! isFlac && std::memcmp (magic, "OggS", 4) == 0;
    if (isFlac)
        verdict = EncodedFileCheck::checkFlac (*input);
    else if (isOgg)
        verdict = EncodedFileCheck::checkOgg (*input);
    else
        verdict = EncodedFileCheck::checkMpeg (*input);
    if (! verdict.isValid())
    {
        why = verdict.error;
        return;
    }
    limit = std::min (verdict.maxFrames, (juce::int64) std::numeric_limits<int>::max());

    // The checks moved the stream; a decoder has to see it from the first byte.
    input->setPosition (0);
    if (isFlac)
    {
        flac = std::make_unique<FlacDecoder> (*input);
        why = flac->error();
        channels = flac->numChannels();
        rate = flac->sampleRate();
        promised = flac->declaredFrames();
        // Without a declared count this is only an upper bound from the file size, so credible
        // turns false.
        frames = promised > 0 ? promised : verdict.maxFrames;
        credible = promised > 0 && promised <= verdict.maxFrames;
    }
    else if (isOgg)
    {
        format = std::make_unique<juce::OggVorbisAudioFormat>();
        // The reader takes the stream; it stays alive as long as the reader.
        reader.reset (format->createReaderFor (input.release(), true));
        // The true passed above has JUCE delete the stream when opening fails, so nothing is left
        // to free.
        if (reader == nullptr)
        {
            why = "the file is not audio in a format this program reads";
            return;
        }
        channels = (int) reader->numChannels;
        rate = reader->sampleRate;
        frames = reader->lengthInSamples;
        credible = frames <= verdict.maxFrames;
        // JUCE's reader answers every request up to its length, so that length is the end.
        limit = std::min (limit, frames);
    }
    else
    {
        mpeg = std::make_unique<Mp3Decoder> (*input);
        why = mpeg->error();
        channels = mpeg->numChannels();
        rate = mpeg->sampleRate();
        // An estimated length is no promise: shortfall would otherwise report a cut that never
        // happened.
        promised = mpeg->lengthFromHeader() ? mpeg->expectedFrames() : 0;
        frames = mpeg->expectedFrames();
        credible = frames <= verdict.maxFrames;
    }
    if (why.isNotEmpty())
        return;
    if (channels < 1 || channels > PcmFileDecoder::maxChannels)
    {
        why = "the file declares " + juce::String (channels) + " channels (1 to "
              + juce::String (PcmFileDecoder::maxChannels) + " are read)";
        return;
    }
    // Written as a negated range so that a NaN rate is refused too.
    if (! (rate >= PcmFileDecoder::minSampleRate && rate <= PcmFileDecoder::maxSampleRate))
    {
        why = "the file's sample rate (" + juce::String (rate) + " Hz) is outside 8000..768000 Hz";
        return;
    }
    frames = std::max ((juce::int64) 0, std::min (frames, verdict.maxFrames));
}

EncodedFileReader::~EncodedFileReader()
{
    // The decoders read through the stream.
    flac.reset();
    mpeg.reset();
    reader.reset();
    // Already null for Ogg Vorbis, whose reader owned the stream and deleted it with itself.
    input.reset();
}

std::unique_ptr<juce::FileInputStream> EncodedFileReader::openRegularFile (const juce::File& file, juce::String& why)
{
    // Checked by path before opening, since opening a FIFO can itself block. why must come in
    // empty, or a good file is refused below.
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        why = "the file does not exist or cannot be opened";
    else if (! S_ISREG (info.st_mode))
        why = "it is not a regular file";
    if (why.isNotEmpty())
        return nullptr;

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        why = "the file cannot be opened (" + stream->getStatus().getErrorMessage() + ")";
    else if (stream->getTotalLength() == 0)
        why = "the file is empty";
    return why.isEmpty() ? std::move (stream) : nullptr;
}

// The FLAC decoder only moves forward, so a FLAC file can be decoded once per reader.
juce::int64 EncodedFileReader::decode (const PieceDone& pieceDone)
{
    if (why.isNotEmpty() || channels <= 0)
        return -1;
    juce::AudioBuffer<float> piece (channels, pieceFrames);
    juce::int64 done = 0;
    while (done < limit)
    {
        // With limit 70000 the requests are 32768, 32768 and 4464 frames.
        const int wanted = (int) std::min ((juce::int64) pieceFrames, limit - done);
        int n = 0;
        if (flac != nullptr)
            n = flac->read (piece, wanted);
        else if (mpeg != nullptr)
            n = mpeg->read (piece, wanted);
        else if (reader->read (&piece, 0, wanted, done, true, true))
            n = wanted;
        if (n <= 0)
            break;
        // A refused piece is not counted, so refusing the first one returns -1.
        if (! pieceDone (piece, n))
            break;
        done += n;
    }
    return done == 0 ? -1 : done;
}

juce::String EncodedFileReader::shortfall (juce::int64 decodedFrames) const
{
    // promised stays 0 for Ogg Vorbis, which therefore gets no such line. At 44100 Hz, 220500
    // frames of 441000 promised read as 5.00 s of 10.00 s.
    if (promised <= 0 || decodedFrames >= promised || rate <= 0.0)
        return {};
    return "the file ends early: " + juce::String ((double) decodedFrames / rate, 2) + " s of the "
           + juce::String ((double) promised / rate, 2) + " s its header gives were decoded";
}
