#pragma once

#include "base/Controls.h"
#include "dsp/AudioAnalysis.h"
#include "engine/PcmFileDecoder.h"
#include "export/AudioExportWriter.h"
#include "processor/MasteringRun.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace DSP
{
class LoudnessMeter;
}
class TargetStandIn;

// The master of an uncompressed file (WAV, AIFF) rendered file to file in pieces, so that the
// memory does not grow with the track's length. A first pass reads the source's level (and,
// when asked, its figures); a second runs the offline chain into a temporary float file beside
// the output while it reads the peak (with a loudness target, up to three such passes); a third
// applies the final gain and writes. The file is the one the offline run and the export writer
// make in memory, bit for bit.
class StreamingRender
{
public:
    // Opens the file and reads its layout; error() says why when it cannot be streamed.
    explicit StreamingRender (const juce::File& input);
    ~StreamingRender();

    // Whether the file is one this class streams (it starts like WAV or AIFF).
    static bool handles (const juce::File& input);

    const juce::String& error() const noexcept { return layout.error; }
    int numChannels() const noexcept { return layout.numChannels; }
    juce::int64 numFrames() const noexcept { return layout.numFrames; }
    double sampleRate() const noexcept { return layout.sampleRate; }

    struct Request
    {
        MasteringSettings mastering;
        ExportSettings settings;
        bool measure = false; // the figures of source and master
        std::function<void (const std::string& stage, float fraction)> progress;
    };

    // What the search for a target chose and reached, as the offline run reports it.
    struct TargetOutcome
    {
        float driveDb = 0.0f;
        float masterLufs = -300.0f; // of the region before dither
        bool reached = false;
        int renders = 0;
    };

    struct Result
    {
        juce::String error; // empty when the file was written
        AudioAnalysis source, master;
        TargetOutcome target;
    };

    Result render (const juce::File& output, const Request& request);

    // The figures of the whole file, read in pieces (error() says when reading failed).
    AudioAnalysis analyse();

    // render()'s passes one at a time, for a run that decides the level and the gains of several
    // files together (an album). The same passes, so one file gives render()'s master bit for bit.
    class Steps
    {
    public:
        Steps (StreamingRender& source, const juce::File& output, const Request& request);
        ~Steps();

        // The first pass; level() is then this file's own normalisation level.
        juce::String measureLevel();
        float level() const noexcept;
        // The normalisation's level for the passes that follow; its gain goes with it.
        void setLevel (float level) noexcept;
        // One render of the region at these settings: its detected peak, and its loudness into
        // the meter when one is given; front as for MasteringRun::Passes::render.
        juce::String chainPass (const ChainSettings& settings, float& peak, DSP::LoudnessMeter* loudness, float progressFrom,
                                float progressTo, TargetStandIn* standIn = nullptr,
                                MasteringRun::Front front = MasteringRun::Front::make);
        // The final gain applied and the file written; the master's loudness into the meter when given.
        juce::String write (float finalGain, DSP::LoudnessMeter* masterLoudness);
        // The same, the master held in memory and written by the export writer: for a lossy
        // file, whose decoded peak may send it back to the encoder.
        ExportResult writeWhole (float finalGain, DSP::LoudnessMeter* masterLoudness);

        double rate() const noexcept;
        int regionLength() const noexcept;
        // The figures (when the request asks for them) once the file is written.
        const Result& result() const noexcept;

    private:
        struct State;
        std::unique_ptr<State> state;
    };

private:
    struct Job;
    // The source's level for the normalisation (and its figures when asked): the first pass.
    juce::String measureLevel (Job& job);
    // The chain's output of the region, a block at a time, into the job's float file: a helper
    // thread reads and normalises the next block and runs the group stages on it while this one
    // runs the bus stages and writes. Leaves the region's detected peak and, when asked, its
    // loudness; hands the normalised input to a target search's stand-in when given one.
    // With Front::keep it keeps the chain's work before the drive in a file beside the output
    // (when the disk has room); with Front::reuse it replays that instead of making it again.
    juce::String chainPass (Job& job, const ChainSettings& settings, float& peak, DSP::LoudnessMeter* loudness,
                            TargetStandIn* standIn, float progressFrom, float progressTo, MasteringRun::Front front);
    // The float file with the final gain, dithered and written, the silence around the region included.
    juce::String writeMaster (Job& job, float finalGain, DSP::LoudnessMeter* masterLoudness);

    // Decodes frames [first, first + n) of every channel into the reading buffer.
    bool read (juce::int64 first, int n);
    bool read (juce::int64 first, int n, juce::AudioBuffer<float>& into);

    std::unique_ptr<juce::FileInputStream> stream;
    PcmFileDecoder::Layout layout;
    juce::AudioBuffer<float> piece;
};
