#include "base/HelperThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

// Each job runs on the one other thread, after the one before, and is finished when wait()
// returns; a job still running when the helper goes is finished first.
TEST (HelperThread, RunsEachJobOnItsThreadAndWaitSeesItDone)
{
    std::vector<int> order;
    std::thread::id worker;
    {
        HelperThread helper;
        helper.wait(); // nothing started: returns at once
        for (int i = 0; i < 200; ++i)
        {
            helper.start ([&, i]
                          {
                              if (i == 0)
                                  worker = std::this_thread::get_id();
                              EXPECT_EQ (std::this_thread::get_id(), worker);
                              order.push_back (i);
                          });
            helper.wait();
            ASSERT_EQ ((int) order.size(), i + 1);
        }
        EXPECT_NE (worker, std::this_thread::get_id());
        helper.start ([&]
                      {
                          std::this_thread::sleep_for (std::chrono::milliseconds (50));
                          order.push_back (-1);
                      });
    }
    ASSERT_EQ (order.size(), 201u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ (order[(size_t) i], i);
    EXPECT_EQ (order.back(), -1);
}
