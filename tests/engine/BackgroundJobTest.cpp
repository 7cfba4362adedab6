/*
 * Runs BackgroundJob on real processing and loading work and checks both what its observer was
 * told and what became of the processor. A test starts a job with a Recorder, ends the run by
 * joining the job or destroying it, and then examines a copy of the recorded events. The Recorder
 * is written on the job's thread and read on the test's, so its list is guarded by a mutex. The
 * order start, end, read matters: a list copied earlier could still lack the finishing event that
 * the checks rely on.
 */
#include "engine/BackgroundJob.h"
#include "processor/ProcessorTypeI.h"
#include "support/TestAudio.h"
#include "support/SanitizerTiming.h"

#include "processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <random>
#include <sstream>

using namespace processortest;

namespace
{
// Everything a job tells its observer, in order, with the thread it came on.
class Recorder : public JobObserver
{
public:
    // One record serves all three callbacks. Fields that a callback has no value for stay empty or
    // zero, so check kind before reading the others.
    struct Event
    {
        enum Kind { stage, progress, finished } kind;
        std::string text;
        float overall = 0.0f, stageFraction = 0.0f;
        JobOutcome outcome;
        std::thread::id thread;
    };

    void jobStage (const std::string& text) override { add ({ Event::stage, text, 0.0f, 0.0f, {}, std::this_thread::get_id() }); }
    void jobProgress (float overall, float s) override { add ({ Event::progress, {}, overall, s, {}, std::this_thread::get_id() }); }
    void jobFinished (const JobOutcome& o) override { add ({ Event::finished, {}, 0.0f, 0.0f, o, std::this_thread::get_id() }); }

    // Returns a copy made under the lock, so the caller can walk it while the job's thread goes on
    // adding.
    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> guard (lock);
        return list;
    }

    // Waits until a stage text starting with prefix was told; false after the timeout.
    bool waitForStage (const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds (30))
    {
        std::unique_lock<std::mutex> guard (lock);
        // The predicate searches the whole list, and is tested before the first sleep, so a stage
        // told before this call counts too. A match at position 0 is what makes it a prefix test:
        // "Signal processing" also matches a longer text that begins with it.
        return changed.wait_for (guard, timeout, [&]
        {
            for (const auto& e : list)
                if (e.kind == Event::stage && e.text.rfind (prefix, 0) == 0)
                    return true;
            return false;
        });
    }

private:
    void add (Event e)
    {
        {
            // The inner scope releases the lock before the notification, so a woken waiter doesn't
            // at once block on it.
            std::lock_guard<std::mutex> guard (lock);
            list.push_back (std::move (e));
        }
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Event> list;
};

// A processor loaded with a stereo sine plus noise. The seed fixes the noise, and one generator
// runs on through both channels, so they get different noise.
std::shared_ptr<ProcessorTypeI> withSource (int length, double rate, unsigned seed)
{
    auto source = testaudio::sine (2, length, rate, 220.0, 0.5f);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            source.addSample (c, i, noise (random));
    auto p = processortest::loadedWith<ProcessorTypeI> (std::move (source), rate);
    p->processedSampleRate = rate;
    return p;
}

int count (const std::vector<Recorder::Event>& events, Recorder::Event::Kind kind)
{
    return (int) std::count_if (events.begin(), events.end(), [kind] (const auto& e) { return e.kind == kind; });
}

// Captures standard output while alive.
struct StandardOutputCapture
{
    StandardOutputCapture() : previous (std::cout.rdbuf (text.rdbuf())) {}
    // Runs before the members are destroyed, so std::cout has its old buffer back before the one
    // in text goes away.
    ~StandardOutputCapture() { std::cout.rdbuf (previous); }
    // Must stay declared before previous: members are initialised in declaration order, and the
    // initialiser of previous already uses this stream's buffer.
    std::ostringstream text;
    std::streambuf* previous;
};
}

// A run on the job: its six stages in order on the job's thread, a bar that only moves forward
// and ends full, one end, and the engine's diagnostic lines in the job's stream, not on
// standard output.
TEST (BackgroundJob, ProcessReportsStagesInOrderAndProgressUpToOne)
{
    ControlTableScope controls (quickWinControls());
    auto p = withSource (44100 * 3, 44100.0, 11);
    Recorder recorder;
    std::ostringstream diagnostics;
    StandardOutputCapture stdoutText;
    {
        BackgroundJob job (diagnostics);
        ASSERT_TRUE (job.start (BackgroundJob::process (p), &recorder));
        // Comes before the join. The refused start must not report anything either, which the
        // count of one finished event below confirms.
        EXPECT_FALSE (job.start (BackgroundJob::process (p), &recorder)) << "one run at a time";
        job.join();
        EXPECT_FALSE (job.isRunning());
    }

    const auto events = recorder.events();
    ASSERT_FALSE (events.empty());
    EXPECT_EQ (count (events, Recorder::Event::finished), 1);
    EXPECT_EQ (events.back().kind, Recorder::Event::finished) << "the end is the last word";
    EXPECT_EQ (events.back().outcome.kind, JobOutcome::done);
    EXPECT_EQ (p->state.load(), (int) processedState);
    EXPECT_EQ (p->processedBuffer->getNumSamples(), 44100 * 3);

    const char* const order[] = { "Analog resampling", "Optical compression processing", "Normalisation processing",
                                  "Signal processing", "Peak detection processing", "Finalising" };
    // Index of the next stage expected. Other texts may come between, but a stage told too early
    // isn't counted: if "Signal processing" came before "Normalisation processing" and not again,
    // next would stop at 3 and the comparison with 6 would fail.
    size_t next = 0;
    for (const auto& e : events)
    {
        EXPECT_NE (e.thread, std::this_thread::get_id()) << "told on the job's thread";
        if (e.kind == Recorder::Event::stage && next < std::size (order) && e.text == order[next])
            ++next;
    }
    EXPECT_EQ (next, std::size (order)) << "every stage, in order";

    float last = 0.0f;
    int steps = 0;
    for (const auto& e : events)
        if (e.kind == Recorder::Event::progress)
        {
            EXPECT_GE (e.overall, last);
            EXPECT_GE (e.stageFraction, 0.0f);
            EXPECT_LE (e.stageFraction, 1.0f);
            // Counts only real rises. Repeated values are allowed but add nothing: 0.1, 0.1, 0.2
            // makes two steps.
            steps += e.overall > last ? 1 : 0;
            last = e.overall;
        }
    EXPECT_FLOAT_EQ (last, 1.0f);
    EXPECT_GT (steps, 20) << "the bar moves in many steps, not at the end only";

    EXPECT_NE (diagnostics.str().find ("Finalising compress channel 1"), std::string::npos);
    EXPECT_EQ (stdoutText.text.str(), "");
}

// However a run is stopped (a cancel before it starts, one in the middle, or its owner going
// away), it ends within a fraction of a second as cancelled, once, with the previous master
// exactly as it was.
TEST (BackgroundJob, CancelEndsQuicklyAndKeepsThePreviousMaster)
{
    ControlTableScope controls (quickWinControls());
    controlTable.set (qualitySlot, 1.25f);   // the slowest chain: a run long enough to stop
    enum class Stop { atOnce, inSignalStage, ownerGoes };
    struct Case { const char* what; Stop stop; };
    const Case cases[] = { { "cancelled at once", Stop::atOnce },
                           { "cancelled in the signal stage", Stop::inSignalStage },
                           { "job destroyed in the signal stage", Stop::ownerGoes } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = withSource (44100 * 60, 44100.0, 5);
        auto previous = std::make_shared<juce::AudioBuffer<float>> (testaudio::sine (2, 1000, 44100.0, 1000.0, 0.25f));
        // A deep copy. Comparing pointers shows that the buffer wasn't replaced, but only these
        // samples can show that it wasn't written to in place.
        const juce::AudioBuffer<float> previousCopy (*previous);
        p->processedBuffer = previous;
        p->setProcessedRange (0.25, 0.5);
        p->state = processedState;
        p->cancelRequested = true;   // left over from an earlier stop: a new run must not inherit it

        // Declared before the job, so it is destroyed after it: the job's thread may call the
        // observer until the job has ended.
        Recorder recorder;
        std::ostringstream diagnostics;
        // Held by pointer so that one case can destroy the job in the middle of its run.
        auto job = std::make_unique<BackgroundJob> (diagnostics);
        ASSERT_TRUE (job->start (BackgroundJob::process (p), &recorder));
        if (c.stop != Stop::atOnce)
        {
            ASSERT_TRUE (recorder.waitForStage ("Signal processing"));
            EXPECT_TRUE (job->isRunning());
        }
        // The clock starts just before the stop is asked for and is read after the join or the
        // destructor, so the limit covers the whole wind-down, not just the request.
        const auto asked = std::chrono::steady_clock::now();
        // The events are read straight after this, so the destructor has to have delivered the
        // cancelled outcome by the time it returns.
        if (c.stop == Stop::ownerGoes)
            job.reset();
        else
        {
            job->cancel();
            EXPECT_TRUE (job->isCancelling());
            job->join();
        }
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - asked).count(), 0.5 * testtiming::slowdown);

        const auto events = recorder.events();
        ASSERT_EQ (count (events, Recorder::Event::finished), 1);
        EXPECT_EQ (events.back().outcome.kind, JobOutcome::cancelled);
        // Reads as an implication: events of another kind pass, and a stage text must not begin
        // with "Finalising".
        for (const auto& e : events)
            EXPECT_TRUE (e.kind != Recorder::Event::stage || e.text.rfind ("Finalising", 0) != 0) << "never reached the end";
        EXPECT_EQ (p->processedBuffer, previous);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < previousCopy.getNumSamples(); ++i)
                ASSERT_EQ (previous->getSample (ch, i), previousCopy.getSample (ch, i));
        EXPECT_EQ (p->state.load(), (int) processedState);
        EXPECT_DOUBLE_EQ (p->getProcessedRange().start, 0.25);
    }
}

// A load that fails says why, once, and leaves the track that was there; one that works
// replaces it.
TEST (BackgroundJob, LoadReportsItsErrorOnceAndKeepsTheTrack)
{
    testaudio::TempFolder folder;
    // The text file is named .wav too, so its extension alone doesn't tell it from a real one.
    const auto good = folder.file ("good.wav"), text = folder.file ("notes.wav"), missing = folder.file ("missing.wav");
    ASSERT_TRUE (testaudio::writeAudio (good, testaudio::sine (2, 4410, 44100.0, 440.0, 0.5f), 44100.0, 16));
    ASSERT_TRUE (text.replaceWithText ("these are not samples"));

    struct Case { const juce::File* file; bool works; };
    const Case cases[] = { { &missing, false }, { &text, false }, { &good, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file->getFileName());
        // Length and rate both differ from the good file's 4410 samples at 44100 Hz, so a track
        // that was replaced can be told from one that was kept.
        auto p = withSource (1000, 48000.0, 2);
        const auto before = p->sourceBuffer;
        Recorder recorder;
        std::ostringstream diagnostics;
        BackgroundJob job (diagnostics);
        ASSERT_TRUE (job.start (BackgroundJob::load (p, c.file->getFullPathName()), &recorder));
        job.join();

        const auto events = recorder.events();
        ASSERT_EQ (count (events, Recorder::Event::finished), 1);
        const auto& outcome = events.back().outcome;
        EXPECT_EQ (outcome.kind, c.works ? JobOutcome::done : JobOutcome::failed);
        // An error text must be there exactly when the load fails; a success with a leftover
        // message fails here too.
        EXPECT_EQ (outcome.error.isEmpty(), c.works);
        EXPECT_FALSE (p->hasLoadFailed()) << "the reason went to the observer, not to a second reader";
        if (c.works)
        {
            EXPECT_NE (p->sourceBuffer, before);
            EXPECT_EQ (p->numSamples, 4410);
            EXPECT_EQ (p->state.load(), (int) loadedState);
        }
        else
        {
            EXPECT_EQ (p->sourceBuffer, before);
            EXPECT_EQ (p->sourceSampleRate, 48000.0);
        }
    }
}

// A long track's load tells how far the decoding got, piece by piece, for the loading bar: in
// order, never back, and full at the end, for an uncompressed and a compressed file alike.
TEST (BackgroundJob, LoadReportsHowMuchIsDecoded)
{
    testaudio::TempFolder folder;
    const auto wav = folder.file ("long.wav"), flac = folder.file ("long.flac");
    // One minute, 2,646,000 samples per channel, leaves room for many progress reports during the
    // decoding.
    const auto track = testaudio::sine (2, 44100 * 60, 44100.0, 440.0, 0.5f);
    ASSERT_TRUE (testaudio::writeAudio (wav, track, 44100.0, 16));
    ASSERT_TRUE (testaudio::writeAudio (flac, track, 44100.0, 16));

    for (const auto* file : { &wav, &flac })
    {
        SCOPED_TRACE (file->getFileName());
        auto p = std::make_shared<ProcessorTypeI>();
        Recorder recorder;
        std::ostringstream diagnostics;
        BackgroundJob job (diagnostics);
        ASSERT_TRUE (job.start (BackgroundJob::load (p, file->getFullPathName()), &recorder));
        job.join();

        std::vector<float> steps;
        for (const auto& e : recorder.events())
            if (e.kind == Recorder::Event::progress)
                steps.push_back (e.overall);
        // Checked first, so that a failed or short load stops here and isn't mistaken for a fault
        // in the progress.
        ASSERT_EQ (p->numSamples, track.getNumSamples());
        ASSERT_FALSE (steps.empty());
        // Equal neighbours count as sorted, so a repeated value passes and only a step back fails.
        EXPECT_TRUE (std::is_sorted (steps.begin(), steps.end()));
        EXPECT_EQ (steps.back(), 1.0f);
        // Both ends are left out: 0, 0.2, 0.4, 0.6, 0.8, 1 has four values between and would not
        // be enough.
        const auto between = std::count_if (steps.begin(), steps.end(), [] (float f) { return f > 0.0f && f < 1.0f; });
        EXPECT_GE (between, 5) << "the bar moves while the track decodes, not only at its ends";
    }
}
