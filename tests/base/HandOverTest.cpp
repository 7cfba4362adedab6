#include "base/HandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
std::atomic<int> alive { 0 };

struct Counted
{
    explicit Counted (int n) : id (n) { alive.fetch_add (1); }
    ~Counted() { alive.fetch_sub (1); }
    int id;
};
}

// One thread offers objects as fast as it can while another takes them and gives the old ones
// back: the taker sees only ever newer objects, the newest arrives even though no offer (and
// so no reclaim) follows it, and every object is deleted exactly once.
TEST (HandOver, TheNewestArrivesAndEveryObjectIsDeletedOnce)
{
    constexpr int offers = 20000;
    {
        HandOver<Counted> box;
        Counted* current = nullptr;
        std::atomic<bool> offering { true };
        std::thread taker ([&]
                           {
                               const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
                               while (current == nullptr || current->id != offers - 1)
                               {
                                   if (Counted* next = box.take())
                                   {
                                       if (current != nullptr && next->id <= current->id)
                                           ADD_FAILURE() << "went back from " << current->id << " to " << next->id;
                                       box.giveBack (current);
                                       current = next;
                                   }
                                   if (! offering.load() && std::chrono::steady_clock::now() > deadline)
                                   {
                                       ADD_FAILURE() << "the newest offer never arrived";
                                       return;
                                   }
                               }
                           });
        for (int i = 0; i < offers; ++i)
            box.offer (std::make_unique<Counted> (i));
        offering = false;
        taker.join();
        ASSERT_NE (current, nullptr);
        EXPECT_EQ (current->id, offers - 1);
        box.reclaim();
        EXPECT_EQ (alive.load(), 1) << "only the one in use is left";
        delete current;
    }
    EXPECT_EQ (alive.load(), 0);
}

// An offer the taker never saw is deleted by the next offer, on the offering thread.
TEST (HandOver, AReplacedOfferIsDeletedByTheOfferingThread)
{
    HandOver<Counted> box;
    box.offer (std::make_unique<Counted> (1));
    box.offer (std::make_unique<Counted> (2));
    EXPECT_EQ (alive.load(), 1);
    Counted* taken = box.take();
    ASSERT_NE (taken, nullptr);
    EXPECT_EQ (taken->id, 2);
    EXPECT_EQ (box.take(), nullptr);
    box.giveBack (taken);
    EXPECT_EQ (alive.load(), 1) << "given back, not yet deleted";
    box.reclaim();
    EXPECT_EQ (alive.load(), 0);
}
