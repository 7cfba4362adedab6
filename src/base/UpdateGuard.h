#pragma once

#include <atomic>
#include <thread>

// Busy counter that keeps two short sections apart (the displays' blocks and their drawing).
// Entry is one atomic step; a waiter yields between tries, so it has no place where the
// waiter is the audio thread and the holder may take long: the live chain's settings reach
// the audio thread through HandOver instead.
class UpdateGuard
{
public:
    void enter() noexcept
    {
        int expected = 0;
        while (! counter.compare_exchange_weak (expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        {
            expected = 0;
            std::this_thread::yield();
        }
    }

    void exit() noexcept { counter.fetch_sub (1, std::memory_order_release); }

    int value() const noexcept { return counter.load(); }

    struct Scoped
    {
        explicit Scoped (UpdateGuard& g) : guard (g) { guard.enter(); }
        ~Scoped() { guard.exit(); }
        UpdateGuard& guard;
    };

private:
    std::atomic<int> counter { 0 };
};
