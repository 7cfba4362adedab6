#pragma once

#include <atomic>
#include <thread>

// Busy counter that keeps the realtime set-up and the realtime block apart. Entry is one
// atomic step; a waiter yields between tries.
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
