#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

struct lame_global_struct;

// A stereo or mono MP3 stream through LAME: constant bit rate, with the LAME tag in the first
// frame so that decoders take out the encoder's delay and padding and return the master's length.
class Mp3Encoder
{
public:
    static constexpr int defaultBitrate = 320;
    // The rates MPEG audio holds; higher ones are refused rather than resampled by LAME.
    static bool holdsRate (double sampleRate) noexcept;
    static bool holdsBitrate (int kbps) noexcept
    {
        for (const int b : { 128, 160, 192, 224, 256, 320 })
            if (kbps == b)
                return true;
        return false;
    }

    // Encodes onto out from its current position; error() says why when it cannot.
    Mp3Encoder (juce::OutputStream& out, double sampleRate, int numChannels, int kbps);
    ~Mp3Encoder();

    const juce::String& error() const noexcept { return why; }

    // Samples in [-1, 1]; false when writing failed.
    bool encode (const float* const* channels, int numFrames);
    // Flushes the last frames and writes the LAME tag over the first frame.
    bool finish();

    // The true peak (BS.1770 meter reading, linear) of the MP3 file as a decoder plays it, and
    // the frames it decodes to; nothing when it cannot be decoded.
    struct Decoded
    {
        float truePeak = 0.0f;
        juce::int64 frames = 0;
    };
    static std::optional<Decoded> measureDecoded (const juce::File& mp3);

private:
    juce::OutputStream& out;
    juce::int64 firstFrameAt = 0;
    lame_global_struct* lame = nullptr;
    int channels = 0;
    std::vector<unsigned char> encoded;
    juce::String why;
};
