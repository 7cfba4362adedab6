#pragma once

#include <array>
#include <atomic>
#include <memory>

// Hands whole objects from the message thread to the audio thread and back without a lock or
// a wait. The newest offer waits in one slot; a newer one replaces it, and the one replaced,
// never seen by the audio thread, is deleted on the message thread. The audio thread gives the
// object it stops using back through a few return slots, which the message thread empties and
// deletes at every offer (and reclaim). The audio thread takes an offer only while a return
// slot is free, so it never frees anything itself; since every offer empties the slots first,
// at most three objects can come back after the last offer, and four slots never hold back
// the newest one.
template <typename T>
class HandOver
{
public:
    HandOver() = default;
    HandOver (const HandOver&) = delete;
    HandOver& operator= (const HandOver&) = delete;
    // Only once neither thread uses it any more.
    ~HandOver()
    {
        delete pending.load (std::memory_order_acquire);
        reclaim();
    }

    // [message thread] the newest object for the audio thread.
    void offer (std::unique_ptr<T> next)
    {
        reclaim();
        // acq_rel: the audio thread sees the new object whole; an old offer comes back whole.
        delete pending.exchange (next.release(), std::memory_order_acq_rel);
    }

    // [message thread] deletes what the audio thread gave back.
    void reclaim()
    {
        for (auto& slot : returned)
            delete slot.exchange (nullptr, std::memory_order_acq_rel);
    }

    // [audio thread] the newest offer, or nullptr when there is none (or, which the slot count
    // rules out, no return slot is free). After taking one, give back the object it replaces.
    T* take() noexcept
    {
        if (freeSlot() == nullptr)
            return nullptr;
        return pending.exchange (nullptr, std::memory_order_acq_rel);
    }

    // [audio thread] an object it no longer uses (nullptr is fine); only after a take().
    void giveBack (T* old) noexcept
    {
        if (old == nullptr)
            return;
        // Only this thread fills a slot, so the free one found stays free until the store.
        if (auto* slot = freeSlot())
            slot->store (old, std::memory_order_release);
    }

    bool hasOffer() const noexcept { return pending.load (std::memory_order_acquire) != nullptr; }

private:
    std::atomic<T*>* freeSlot() noexcept
    {
        for (auto& slot : returned)
            if (slot.load (std::memory_order_acquire) == nullptr)
                return &slot;
        return nullptr;
    }

    std::atomic<T*> pending { nullptr };
    std::array<std::atomic<T*>, 4> returned {};
};
