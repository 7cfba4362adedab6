#include "engine/EncodedFileReader.h"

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
    if (why.isEmpty() && frames <= 0)
        why = "the file holds no samples";
    if (why.isEmpty() && frames > std::numeric_limits<int>::max())
        why = "the file is too long (more than 2147483647 samples per channel)";
}

void EncodedFileReader::open (std::unique_ptr<juce::FileInputStream> stream)
{
    EncodedFileCheck::Verdict verdict;
    // From the start: whoever looked at the stream before may have left it anywhere.
    char magic[4] = {};
    stream->setPosition (0);
    stream->read (magic, 4);
    if (EncodedFileCheck::isFlac (*stream))
    {
        verdict = EncodedFileCheck::checkFlac (*stream);
        format = std::make_unique<juce::FlacAudioFormat>();
    }
    else if (std::memcmp (magic, "OggS", 4) == 0)
    {
        verdict = EncodedFileCheck::checkOgg (*stream);
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    }
    else
    {
        verdict = EncodedFileCheck::checkMpeg (*stream);
        format = std::make_unique<juce::MP3AudioFormat>();
    }
    if (! verdict.isValid())
    {
        why = verdict.error;
        return;
    }

    stream->setPosition (0);
    reader.reset (format->createReaderFor (stream.release(), true));
    if (reader == nullptr)
    {
        why = "the file is not audio in a format this program reads";
        return;
    }
    if (reader->numChannels > (unsigned int) PcmFileDecoder::maxChannels)
    {
        why = "the file declares " + juce::String (reader->numChannels) + " channels (at most "
              + juce::String (PcmFileDecoder::maxChannels) + " are read)";
        return;
    }
    if (! (reader->sampleRate >= PcmFileDecoder::minSampleRate && reader->sampleRate <= PcmFileDecoder::maxSampleRate))
    {
        why = "the file's sample rate (" + juce::String (reader->sampleRate) + " Hz) is outside 8000..768000 Hz";
        return;
    }

    frames = reader->lengthInSamples;
    if (verdict.mpegHalfFrames)
        frames /= 2;
    frames = std::min (frames, verdict.maxFrames);
    channels = (int) reader->numChannels;
    rate = reader->sampleRate;
}

EncodedFileReader::~EncodedFileReader() = default;

std::unique_ptr<juce::FileInputStream> EncodedFileReader::openRegularFile (const juce::File& file, juce::String& why)
{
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

juce::int64 EncodedFileReader::decode (const PieceDone& pieceDone)
{
    if (reader == nullptr)
        return -1;
    juce::AudioBuffer<float> piece (channels, pieceFrames);
    juce::int64 done = 0;
    while (done < frames)
    {
        const int n = (int) std::min ((juce::int64) pieceFrames, frames - done);
        if (! reader->read (&piece, 0, n, done, true, true))
            return done == 0 ? -1 : done;
        if (! pieceDone (piece, n))
            break;
        done += n;
    }
    return done;
}
