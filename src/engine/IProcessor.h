#pragma once

#include "base/Preset.h"
#include "engine/RunLoudness.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum ProcessorMode
{
    processMode = 0,
    realtimeMode = 1
};

enum ProcessorState
{
    emptyState = 0,
    loadingState = 1,
    loadedState = 2,
    processingState = 3,
    processedState = 4
};

// Told of an offline run's stage texts and progress steps. [processing thread]
class RunObserver
{
public:
    virtual ~RunObserver() = default;
    virtual void runStage (const std::string& text) = 0;
    virtual void runProgress() = 0;
};

class ProcessorListener
{
public:
    virtual ~ProcessorListener() = default;
    // Called on the loader thread.
    virtual void processorStateChanged() {}
};

// The one processor's shared record: the loaded track, the processed result, the state and
// progress that the interface polls, and the presets. Worker threads write the state and
// progress fields; the message thread polls them.
class IProcessor
{
public:
    IProcessor();
    virtual ~IProcessor();

    virtual void process() {}
    virtual void processBlock (const float** inputs, int numInputs, float** outputs, int numOutputs, int numSamples) {}
    virtual void updateParameters() {}
    virtual void prepareToPlay (double sampleRate) {}
    // [any thread] How many samples (at the device rate) the realtime chain holds the playback back.
    virtual int getLatencySamples() const { return 0; }

    // [loader thread] reads sourcePath.
    void loadSource();
    // [loader thread] decodes path into a new source buffer and analyses its level. progress,
    // when given, hears the fraction decoded after each piece.
    using LoadProgress = std::function<void (float fractionDecoded)>;
    void loadFile (const juce::String& path, const LoadProgress& progress = nullptr);

    // [message thread] whether the value changed since the last call.
    bool hasStateChanged();
    bool hasProgressChanged();
    // [message thread] whether a load failed since the last call; getLoadError() says why, or after a load of a cut file, what is missing.
    bool hasLoadFailed();
    juce::String getLoadError() const;

    // [any thread] The running run's progress: of the whole run, and of its current stage.
    float getOverallProgress() const noexcept;
    float getStageProgress() const noexcept;

    // [processing thread] Who hears of the next run's stages and progress steps, and where its
    // diagnostic lines go (standard output when null). Set and cleared by the thread that runs
    // process(), around the run; read only by that thread.
    void setRunReporting (RunObserver* observer, std::ostream* diagnostics) noexcept;

    std::string getStatusText() const;
    void setStatusText (const std::string& text);

    // Fractions of the track the last run processed: written whole by the processing thread at
    // the start of a run, read whole by the message thread (the L key).
    struct Range
    {
        double start = 0.0, end = 0.0;
    };
    Range getProcessedRange() const;
    void setProcessedRange (double start, double end);

    // The part of the track a run works on, as fractions. [the message thread (the command's
    // thread) writes it; the processing thread reads it once, at the start of a run; both whole,
    // under the text lock]
    struct Selection
    {
        bool used = false;
        double start = 0.0, end = 1.0;
    };
    Selection getSelection() const;
    void setSelectionUsed (bool used);
    void setSelectionRange (double start, double end);

    // [any thread] The running run's stage, of how many. Written by the processing thread only.
    int getStageIndex() const noexcept { return stageIndex.load(); }
    int getNumStages() const noexcept { return numStages.load(); }

    // [loader thread writes, before it publishes `state`; others read after seeing it]
    int numChannels = 0;
    int numSamples = 0;
    // [message thread writes; audio and processing threads read]
    std::atomic<int> mode { processMode };
    // [loader and processing threads write; message thread polls through hasStateChanged]
    std::atomic<int> state { emptyState };
    // [message thread only] the last state hasStateChanged reported.
    std::atomic<int> stateSeen { emptyState };
    std::atomic<ProcessorListener*> listener { nullptr };
    std::atomic<float> nearPeakLevel { 0.0f };
    float nearPeakFraction = 0.00015f;
    float targetPeak = 0.92f;
    std::atomic<float> normaliseGain { 0.0f };
    juce::String fileName;
    juce::String filePath;
    juce::String folderPath;
    juce::String fileExtension;
    juce::String baseName;
    juce::String sourcePath;
    std::shared_ptr<juce::AudioBuffer<float>> sourceBuffer;
    std::shared_ptr<juce::AudioBuffer<float>> processedBuffer;
    double sourceSampleRate = 44100.0;
    double processedSampleRate = 44100.0;
    int presetCount = 0;
    std::vector<Preset> presets;
    std::atomic<bool> chainOn { true };
    // Bytes the track and its master may take together (the program keeps both for A/B): a
    // file whose decoded length needs more is refused before anything is reserved for it.
    std::atomic<juce::int64> trackMemoryBudget { defaultTrackMemoryBudget() };
    static juce::int64 defaultTrackMemoryBudget();
    RunLoudness runLoudness;
    // [any thread] Asks a running offline run to stop; it checks often and then ends without a
    // result: the previous processed buffer, range and state stay as they were. Cleared by
    // the caller before it starts a run.
    std::atomic<bool> cancelRequested { false };
    // [processing thread writes] Whether the last run ended by a cancel.
    std::atomic<bool> lastRunCancelled { false };

    // Level analysis of the load: the lowest histogram edge (1/400 steps) above which at most
    // `fraction` of all samples lie.
    static float findNearPeakLevel (const juce::AudioBuffer<float>& buffer, float fraction);

    // [loading thread, or a test] Takes a decoded track as the source, with its level for the
    // normalisation (see findNearPeakLevel), and becomes loaded.
    void adoptSource (std::shared_ptr<juce::AudioBuffer<float>> buffer, double rate, float level);

    // Name fields of a path split at this platform's separator.
    struct NameFields
    {
        juce::String fileName, filePath, folderPath, fileExtension, baseName;
    };
    static NameFields splitPath (const juce::String& path);

protected:
    // [processing thread] called after every change of the status text, for observers that
    // need every stage rather than what a poll happens to see.
    virtual void statusTextPublished (const std::string&) {}
    // [processing thread] One more progress step: counted for the pollers, told to the observer.
    void progressStepped() noexcept;

    // Progress of the running run. [processing thread writes; any thread reads; atomics]
    std::atomic<int> numStages { 13 };
    std::atomic<float> stageProgress { 0.0f };          // of the running stage
    std::atomic<float> publishedStageProgress { 0.0f }; // of the running stage, as the bars show it
    std::atomic<int> stageIndex { 0 };
    std::atomic<int> progressCounter { 0 };              // one more per step, for hasProgressChanged
    std::ostream& diagnostics() const noexcept;

private:
    void failLoad (int previousState, const juce::String& reason);
    void notifyListener();

    mutable std::mutex textLock;
    std::string statusText;
    Range processedRange; // under textLock
    Selection selection;  // under textLock
    std::atomic<int> progressCounterSeen { 0 }; // message thread only
    juce::String loadError;
    std::atomic<bool> loadFailed { false };
    RunObserver* runObserver = nullptr;     // processing thread only
    std::ostream* runDiagnostics = nullptr; // processing thread only

    JUCE_DECLARE_NON_COPYABLE (IProcessor)
};
