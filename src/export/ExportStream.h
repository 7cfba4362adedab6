#pragma once

#include "export/AudioExportWriter.h"
#include "export/DitherNoise.h"
#include "base/AtomicFileWrite.h"
#include "export/Mp3Encoder.h"

#include <memory>
#include <vector>

// A WAV, AIFF, FLAC or MP3 file written block by block: the samples are dithered and rounded (or
// encoded) as they arrive (the blocks are never changed), into a hidden temporary file beside
// the target that replaces the target only at commit(). Destroyed without a commit, or ended by
// a termination signal, it leaves no file behind.
class ExportStream
{
public:
    // framesPerChannel: the length of the whole track (it places each channel's dither).
    ExportStream (const juce::File& target, const ExportSettings& settings, double sampleRate, int numChannels,
                  juce::int64 framesPerChannel);
    ~ExportStream();

    // Empty when the file is open for writing; otherwise why not, for the user.
    const juce::String& getError() const noexcept { return error; }

    // Appends n frames. When asRead is given, it receives the samples as a reader of the
    // finished file will decode them (after dither and rounding). False when writing failed.
    bool write (const float* const* channels, int n, float* const* asRead = nullptr);

    // Every sample is multiplied by gain before it is dithered or encoded.
    void setGain (float g) noexcept { gain = g; }

    // Completes the temporary file (closes it, writes the settings' tags) without moving it.
    bool finish();
    const juce::File& getTemporaryFile() const { return replacement.getTemporaryFile(); }

    // Moves the complete file over the target (finishing it first). False (and getError())
    // when that fails.
    bool commit();

    static constexpr int blockSize = 8192;

private:
    juce::String error;
    ExportSettings settings;
    int numChannels = 0;
    AtomicFileReplacement replacement;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::unique_ptr<juce::OutputStream> mp3File;
    std::unique_ptr<Mp3Encoder> mp3;
    std::vector<float> scaled;
    float gain = 1.0f;
    bool finished = false;
    DitherNoise noise;
    std::vector<float> noisy;
    std::vector<int> ints;
    bool committed = false;
};
