#pragma once

#include "export/AudioExportWriter.h"
#include "processor/ProcessorTypeI.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// What one run of tamberlo-render was asked to do, as read from its arguments.
struct RenderOptions
{
    std::vector<juce::String> inputs;
    juce::String outFile, outDir, preset;
    std::vector<std::pair<int, float>> sets; // slot, value; later ones win
    double rate = 0.0; // 0: the source's own
    std::optional<std::pair<double, double>> selection; // seconds
    // Given: a target in LUFS, or none ("off"); not given: the preset's.
    std::optional<std::optional<float>> target;
    int bits = 16;
    DitherType dither = DitherType::none;
    juce::String format = "wav"; // wav, aiff, flac or mp3
    int bitrate = 0; // MP3 kbps; 0: the encoder's default
    std::vector<std::pair<juce::String, juce::String>> tags; // --tag KEY=VALUE, in order
    bool force = false, json = false, quiet = false, analyze = false, listPresets = false, help = false, version = false;
    bool preview = false;
    double deviceRate = 0.0; // --preview on a device at this rate; 0: the file's own
    ProcessorTypeI::PeakDetector peakDetector = ProcessorTypeI::PeakDetector::oversampled;
    bool reference = false;
    int jobs = 0; // 0: one per processor core
    bool album = false; // the inputs mastered as one set, with one level decision
    juce::String matchFile; // --match: the reference track; empty: no match
    std::optional<float> matchAmount; // --match-amount, 0..1; not given: 1
    // A path argument that is not UTF-8 text (a Linux file name is any bytes) as its bytes; its
    // field above then only shows it (each such byte as \xNN). Empty for a path given as text.
    std::vector<std::string> inputBytes; // one per input
    std::string outFileBytes, outDirBytes, matchFileBytes;
};

// The options, or the one-line reason the arguments are bad (then `error` is not empty).
struct ParsedRenderOptions
{
    RenderOptions options;
    std::string error;
};

// Reads the arguments that follow the program's name. Never throws; any bytes are accepted, and
// bytes that are not UTF-8 text are taken where a path is.
ParsedRenderOptions parseRenderOptions (const std::vector<std::string>& args);

// The usage text printed by --help and after a usage error.
const char* renderUsage();
