#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

class IProcessor;

// How a job ended.
struct JobOutcome
{
    enum Kind
    {
        done,
        cancelled,
        failed
    };
    Kind kind = done;
    juce::String error; // failed: the reason, in words for the user
};

// Told what a running job does. Every call comes on the job's own thread, in order: stage
// texts and progress while it runs, then jobFinished exactly once as the job's last act.
class JobObserver
{
public:
    virtual ~JobObserver() = default;
    virtual void jobStage (const std::string& text) {}
    // overall: of the whole job, never decreasing; stage: of the running stage.
    virtual void jobProgress (float overall, float stage) {}
    virtual void jobFinished (const JobOutcome& outcome) {}
};

// What a job's work reports to and asks of its job. [job thread]
class JobContext
{
public:
    JobContext (JobObserver* observer, std::ostream& diagnostics, const std::atomic<bool>& stopRequested) noexcept;

    void stage (const std::string& text);
    // Fractions from 0 to 1. Repeats and steps too small to see are not passed on, and the
    // overall fraction never goes back.
    void progress (float overall, float stage);
    bool shouldStop() const noexcept { return stop.load (std::memory_order_relaxed); }
    std::ostream& diagnostics() const noexcept { return out; }

private:
    JobObserver* observer;
    std::ostream& out;
    const std::atomic<bool>& stop;
    int shownOverall = -1, shownStage = -1;
    float overallSoFar = 0.0f;
};

// One piece of work on its own thread: loading a track, processing it or saving the master.
// The owner starts it, may cancel it from any thread, and learns of it through an observer;
// the work's diagnostic lines go to the stream the job was given. A job is cancelled and
// joined before it is destroyed, so nothing it uses is freed under it.
class BackgroundJob
{
public:
    struct Task
    {
        std::function<JobOutcome (JobContext&)> run;
        // Optional: tells the work to stop sooner than its next look at shouldStop(). May be
        // called from any thread, before or while run runs.
        std::function<void()> cancel;
    };

    // diagnostics outlives the job.
    explicit BackgroundJob (std::ostream& diagnostics);
    ~BackgroundJob();

    // [owner thread] Starts task on a new thread. False, with nothing started and the observer
    // never called, while an earlier task's thread has not been joined or when no thread can be
    // started. The observer outlives the run.
    bool start (Task task, JobObserver* observer);
    // [any thread] Asks the running task to stop; it ends as cancelled unless it was already done.
    void cancel();
    // [owner thread] Waits for the thread (if any) and joins it.
    void join();
    // [any thread] Started and its observer not yet told of its end.
    bool isRunning() const noexcept { return running.load(); }
    // [any thread] A cancel was asked since the last start.
    bool isCancelling() const noexcept { return stopRequested.load(); }

    // Decodes path into the processor's source buffer. Fails with the loader's reason.
    static Task load (std::shared_ptr<IProcessor> processor, const juce::String& path);
    // The processor's offline run, its stage texts and progress passed on. A cancelled run keeps
    // the previous master.
    static Task process (std::shared_ptr<IProcessor> processor);

private:
    std::ostream& diagnostics;
    std::thread thread;
    std::atomic<bool> running { false }, stopRequested { false };
    std::mutex cancelLock; // the running task's cancel, which cancel() may call from any thread
    std::function<void()> cancelTask;

    JUCE_DECLARE_NON_COPYABLE (BackgroundJob)
};
