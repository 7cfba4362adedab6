#pragma once

#include "engine/BackgroundJob.h"
#include "export/AudioTags.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>
#include <memory>

// Dither choices, numbered as the save screen's box numbers them.
enum class DitherType
{
    none = 1,
    rectangular = 2,
    triangular = 3,
    powR2 = 4
};

struct ExportSettings
{
    int bitDepth = 16;              // 16, 24 or 32 (FLAC: 16 or 24; MP3: not used)
    juce::String extension = "wav"; // "wav", "aiff", "flac" or "mp3"
    DitherType dither = DitherType::none;
    int mp3Bitrate = 320; // kbps, constant
    // A lossy file's decoded true peak is kept at or under this ceiling (dB): encoding adds
    // overshoot, so the master is encoded again a little quieter when it goes over.
    std::optional<float> codecCeilingDb;
    AudioTags tags; // written into the finished file when there are any

    bool isLossy() const { return extension == "mp3"; }
    // Why these settings cannot be written at this rate, before any work; empty when they can.
    juce::String refusal (double sampleRate) const;
};

struct ExportResult
{
    bool ok = false;
    juce::String error; // why it failed, for the user
    bool cancelled = false;
    // A lossy file's true peak as decoded (dBTP), and how many times it was encoded.
    std::optional<float> decodedTruePeakDb {};
    int encodings = 0;
    // The gain the lossy file was last encoded at: under 1 when its decoded peak took it down.
    float codecGain = 1.0f;
};

// Writes the processed track as WAV or AIFF. The buffer itself is never changed: dither is
// added block by block as the samples are written, so saving twice with the same settings
// gives identical files. The file is written beside the target under a temporary name and
// moved over it only when complete, so a failure leaves any old file as it was and no partial
// file behind.
class AudioExportWriter
{
public:
    // progress, when given, hears the fraction written so far, now and then; returning false
    // stops the write (a cancelled result; nothing is left behind and the old file stays).
    using Progress = std::function<bool (float fraction)>;
    // written, when given, hears each block as a reader of the file will decode it.
    using BlockWritten = std::function<void (const float* const* channels, int numSamples)>;
    static ExportResult write (const juce::AudioBuffer<float>& processed, double sampleRate, const juce::File& target,
                               const ExportSettings& settings, const Progress& progress = {}, const BlockWritten& written = {});

    // The same write as a background job's task, with its progress and a cancel. The job
    // shares the buffer, so a new master replacing it meanwhile changes nothing.
    // When given, finished receives the write's result (the decoded peak of a lossy file) on
    // the job's thread before the job ends.
    static BackgroundJob::Task saveTask (std::shared_ptr<const juce::AudioBuffer<float>> processed, double sampleRate,
                                         const juce::File& target, const ExportSettings& settings,
                                         std::function<void (const ExportResult&)> finished = {});

    // Adds the chosen dither for bitDepth to buffer (16 and 24 bits only), the same noise at
    // every call.
    static void addDither (juce::AudioBuffer<float>& buffer, int bitDepth, DitherType type, double sampleRate);

    // A lossy file is encoded at most this often to bring its decoded peak under the ceiling.
    static constexpr int maximumEncodings = 3;

    // The name the save screen proposes: <base>.tamberlo.<extension> in the source's folder.
    static juce::String proposedFileName (const juce::String& baseName, const juce::String& extension);
};
