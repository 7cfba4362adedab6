#pragma once

#include "engine/BackgroundJob.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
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
    int bitDepth = 16;              // 16, 24 or 32
    juce::String extension = "wav"; // "wav" or "aiff"
    DitherType dither = DitherType::none;
};

struct ExportResult
{
    bool ok = false;
    juce::String error; // why it failed, for the user
    bool cancelled = false;
};

// Writes the processed track as WAV or AIFF. The buffer itself is never changed: dither goes
// into a copy, so saving twice with the same settings gives identical files. The file is
// written beside the target under a temporary name and moved over it only when complete, so
// a failure leaves any old file as it was and no partial file behind.
class AudioExportWriter
{
public:
    // progress, when given, hears the fraction written so far, now and then; returning false
    // stops the write (a cancelled result; nothing is left behind and the old file stays).
    using Progress = std::function<bool (float fraction)>;
    static ExportResult write (const juce::AudioBuffer<float>& processed, double sampleRate,
                               const juce::File& target, const ExportSettings& settings, const Progress& progress = {});

    // The same write as a background job's task, with its progress and a cancel. The job
    // shares the buffer, so a new master replacing it meanwhile changes nothing.
    static BackgroundJob::Task saveTask (std::shared_ptr<const juce::AudioBuffer<float>> processed, double sampleRate,
                                         const juce::File& target, const ExportSettings& settings);

    // Adds the chosen dither for bitDepth to buffer (16 and 24 bits only), the same noise at
    // every call.
    static void addDither (juce::AudioBuffer<float>& buffer, int bitDepth, DitherType type, double sampleRate);

    // The name the save screen proposes: <base>.tamberlo.<extension> in the source's folder.
    static juce::String proposedFileName (const juce::String& baseName, const juce::String& extension);
};
