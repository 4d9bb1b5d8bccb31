#include "core/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

namespace quorvin {
namespace {

TEST(WorkerPool, GrowsWhenBusyUpToItsLimit) {
    WorkerPool pool(3);
    std::latch release(1);
    std::atomic<int> running{0};
    std::promise<void> all_started;
    for (int i = 0; i < 5; ++i) {
        pool.spawn([&] {
            if (++running == 3)
                all_started.set_value();
            release.wait();
        });
    }
    // Three blocked tasks each got a thread; the other two wait in the queue.
    ASSERT_EQ(all_started.get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    EXPECT_EQ(pool.thread_count(), 3u);
    EXPECT_EQ(running.load(), 3);
    release.count_down();
}

TEST(WorkerPool, IdleThreadsAreReusedAndQueuedWorkFinishesBeforeDestruction) {
    std::atomic<int> done{0};
    {
        WorkerPool pool(4);
        std::promise<void> first;
        pool.spawn([&] {
            ++done;
            first.set_value();
        });
        first.get_future().wait();
        for (int i = 0; i < 50; ++i)
            pool.spawn([&] { ++done; });
        EXPECT_LE(pool.thread_count(), 4u);
    }
    EXPECT_EQ(done.load(), 51);
}

}  // namespace
}  // namespace quorvin
