#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A second thread that runs one job at a time for its owner, so that a long loop can hand
// every step's side work to the other core without starting a thread per step. The owner
// starts a job, does its own share, then waits for it; destroying the helper joins its thread.
// [worker threads only: start and wait lock and may allocate]
class HelperThread
{
public:
    HelperThread();
    ~HelperThread();

    // Runs job on the helper. The previous job must have been waited for.
    void start (std::function<void()> job);
    // Returns once the job started last has finished (at once when there is none).
    void wait();

private:
    void loop();

    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> job;
    bool pending = false, quit = false;
    std::thread thread; // last: everything it uses exists before it starts

    HelperThread (const HelperThread&) = delete;
    HelperThread& operator= (const HelperThread&) = delete;
};
