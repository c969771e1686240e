// The session's executor: lanes that never wait for one another, each in order, and a
// destructor that runs what was posted before it joins.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "session/Executor.h"

namespace {

using namespace std::chrono_literals;

TEST(ExecutorTest, ALaneRunsWhileAnotherIsHeld) {
    session::Executor executor(2);
    std::promise<void> letGo;
    std::shared_future<void> held = letGo.get_future().share();
    std::promise<void> ran;
    executor.Post(0, [held] { held.wait(); });
    executor.Post(1, [&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(executor.Idle());
    letGo.set_value();
}

TEST(ExecutorTest, ALaneKeepsItsOrderAndTheEndRunsWhatIsQueued) {
    std::vector<int> order;  // written on the lane's thread only, read after the join
    std::promise<void> letGo;
    {
        session::Executor executor(1);
        executor.Post(0, [held = letGo.get_future().share()] { held.wait(); });
        for (int k = 0; k < 100; ++k) {
            executor.Post(0, [&order, k] { order.push_back(k); });
        }
        EXPECT_FALSE(executor.Idle());
        letGo.set_value();
    }
    ASSERT_EQ(order.size(), 100u);
    for (int k = 0; k < 100; ++k) {
        EXPECT_EQ(order[static_cast<size_t>(k)], k);
    }
}

TEST(ExecutorTest, IdleOnceEveryTaskHasReturned) {
    session::Executor executor(3);
    EXPECT_TRUE(executor.Idle());
    std::promise<void> done;
    executor.Post(2, [&done] { done.set_value(); });
    done.get_future().wait();
    // The lane marks itself idle just after the task returns.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!executor.Idle() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(executor.Idle());
}

}  // namespace
