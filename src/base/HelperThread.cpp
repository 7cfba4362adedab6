/*
 * One mutex guards job, pending and quit, and one condition variable serves both directions: start
 * and the destructor wake the loop, and the loop wakes wait.
 */
#include "base/HelperThread.h"

HelperThread::HelperThread() : thread ([this] { loop(); })
{
}

HelperThread::~HelperThread()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        quit = true;
    }
    changed.notify_all();
    thread.join();
}

void HelperThread::start (std::function<void()> newJob)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        job = std::move (newJob);
        pending = true;
    }
    changed.notify_all();
}

void HelperThread::wait()
{
    std::unique_lock<std::mutex> held (lock);
    changed.wait (held, [this] { return ! pending; });
}

void HelperThread::loop()
{
    std::unique_lock<std::mutex> held (lock);
    for (;;)
    {
        changed.wait (held, [this] { return pending || quit; });
        // Pending outranks quit, so a job started just before destruction still runs.
        if (! pending)
            return;
        auto running = std::move (job);
        // Unlocked while the job runs; pending stays true until it ends, which holds wait back.
        held.unlock();
        running();
        held.lock();
        job = nullptr;
        pending = false;
        changed.notify_all();
    }
}
