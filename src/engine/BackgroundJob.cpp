/*
 * Runs one task at a time on its own thread and reports to an observer. load() and process() build
 * tasks around a processor; start() launches one with a JobContext that forwards stage texts and
 * thinned-out progress, then delivers the outcome through jobFinished. cancel() merely requests a
 * stop, and join() waits for the thread and makes the job ready for another start().
 */
#include "engine/BackgroundJob.h"

#include "engine/IProcessor.h"

#include <cmath>

JobContext::JobContext (JobObserver* o, std::ostream& diagnostics, const std::atomic<bool>& stopRequested) noexcept
    : observer (o), out (diagnostics), stop (stopRequested)
{
}

void JobContext::stage (const std::string& text)
{
    if (observer != nullptr)
        observer->jobStage (text);
}

void JobContext::progress (float overall, float stage)
{
    // A thousandth of the whole and a five-hundredth of a stage are finer than any bar.
    overallSoFar = std::max (overallSoFar, juce::jlimit (0.0f, 1.0f, overall));
    stage = juce::jlimit (0.0f, 1.0f, stage);
    // Rounded steps decide whether anything is sent: 0.5001 and 0.5004 overall both give 500, so
    // the second is dropped unless the stage step moved.
    const int overallStep = (int) std::lround (overallSoFar * 1000.0f);
    const int stageStep = (int) std::lround (stage * 500.0f);
    if (overallStep == shownOverall && stageStep == shownStage)
        return;
    shownOverall = overallStep;
    shownStage = stageStep;
    if (observer != nullptr)
        observer->jobProgress (overallSoFar, stage);
}

BackgroundJob::BackgroundJob (std::ostream& d) : diagnostics (d)
{
}

BackgroundJob::~BackgroundJob()
{
    cancel();
    join();
}

bool BackgroundJob::start (Task task, JobObserver* observer)
{
    // A finished thread stays joinable until join() is called, so a new start is refused until
    // then even when running is already false.
    if (thread.joinable() || task.run == nullptr)
        return false;

    // Cleared before running is set, because cancel() acts only while running is true; clearing it
    // later could erase a fresh request.
    stopRequested.store (false);
    {
        std::lock_guard<std::mutex> guard (cancelLock);
        cancelTask = task.cancel;
    }
    running.store (true);
    try
    {
        thread = std::thread ([this, run = std::move (task.run), observer]
        {
            JobContext context (observer, diagnostics, stopRequested);
            JobOutcome outcome;
            try
            {
                outcome = run (context);
            }
            catch (const std::bad_alloc&)
            {
                // std::bad_alloc derives from std::exception, so its handler has to stand first.
                // An exception leaving the thread function would end the program.
                outcome = { JobOutcome::failed, "there is not enough memory" };
            }
            catch (const std::exception& e)
            {
                outcome = { JobOutcome::failed, e.what() };
            }
            {
                std::lock_guard<std::mutex> guard (cancelLock);
                cancelTask = nullptr;
            }
            if (outcome.kind == JobOutcome::done)
                context.progress (1.0f, 1.0f);
            // Cleared first: an observer that hands the end to another thread finds the job idle there.
            running.store (false);
            if (observer != nullptr)
                observer->jobFinished (outcome);
        });
    }
    catch (const std::system_error&)
    {
        // No thread was created, so running and cancelTask are put back and the observer gets no
        // jobFinished; the false result is the sole report.
        running.store (false);
        std::lock_guard<std::mutex> guard (cancelLock);
        cancelTask = nullptr;
        return false;
    }
    return true;
}

void BackgroundJob::cancel()
{
    if (! running.load())
        return;
    stopRequested.store (true);
    // cancelTask runs with the lock held, so the job cannot clear it halfway through; it must
    // therefore return quickly and not call cancel() itself.
    std::lock_guard<std::mutex> guard (cancelLock);
    if (cancelTask != nullptr)
        cancelTask();
}

void BackgroundJob::join()
{
    if (thread.joinable())
        thread.join();
}

BackgroundJob::Task BackgroundJob::load (std::shared_ptr<IProcessor> processor, const juce::String& path)
{
    Task task;
    task.run = [processor, path] (JobContext& context)
    {
        context.stage ("Loading");
        context.progress (0.0f, 0.0f);
        // Loading is a single stage here, so the decoded fraction serves as both figures.
        processor->loadFile (path, [&context] (float decoded) { context.progress (decoded, decoded); });
        if (processor->hasLoadFailed())
            return JobOutcome { JobOutcome::failed, processor->getLoadError() };
        return JobOutcome {};
    };
    return task;
}

namespace
{
// Passes an offline run's stage texts and progress steps on to the job.
class RunReport : public RunObserver
{
public:
    RunReport (const IProcessor& p, JobContext& c) : processor (p), context (c) {}

    void runStage (const std::string& text) override { context.stage (text); }
    void runProgress() override { context.progress (processor.getOverallProgress(), processor.getStageProgress()); }

private:
    const IProcessor& processor;
    JobContext& context;
};
}

BackgroundJob::Task BackgroundJob::process (std::shared_ptr<IProcessor> processor)
{
    Task task;
    task.run = [processor] (JobContext& context)
    {
        // Cleared, then set again if a cancel came first: cancel() sets the job's flag before
        // the processor's, so one of the two stores below sees it.
        processor->cancelRequested.store (false);
        if (context.shouldStop())
            processor->cancelRequested.store (true);

        RunReport report (*processor, context);
        processor->setRunReporting (&report, &context.diagnostics());
        // report lives on this stack frame, so the processor must drop its pointer on the normal
        // and the throwing path alike.
        const auto detach = [&processor] { processor->setRunReporting (nullptr, nullptr); };
        try
        {
            processor->process();
        }
        catch (...)
        {
            detach();
            throw;
        }
        detach();

        // Tested before the state, so a cancelled run that left no result is not reported as
        // failed.
        if (processor->lastRunCancelled.load())
            return JobOutcome { JobOutcome::cancelled, {} };
        if (processor->state.load() != processedState)
            return JobOutcome { JobOutcome::failed, "the run ended without a result" };
        return JobOutcome {};
    };
    task.cancel = [processor] { processor->cancelRequested.store (true); };
    return task;
}
