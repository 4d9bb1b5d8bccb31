#include "core/handoff.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quorvin {
namespace {

TEST(Handoff, EverythingGivenArrivesInOrderThenTheEnd) {
    Handoff<int> handoff(2);
    std::jthread producer([&] {
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(handoff.push(i));
        handoff.finish();
    });
    std::vector<int> taken;
    while (auto value = handoff.pop())
        taken.push_back(*value);
    ASSERT_EQ(taken.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(taken[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(handoff.pop().has_value());
}

TEST(Handoff, AFullHandoffHoldsTheProducerUntilTheConsumerTakesOrCloses) {
    Handoff<int> handoff(1);
    ASSERT_TRUE(handoff.push(1));
    std::atomic<int> outcome{-1};
    std::jthread producer([&] { outcome = handoff.push(2) ? 1 : 0; });
    // No room: the second value waits however long the consumer takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(outcome.load(), -1);
    EXPECT_EQ(handoff.pop(), 1);
    producer.join();
    EXPECT_EQ(outcome.load(), 1);

    // A consumer that closes releases a waiting producer with a refusal, and takes nothing more.
    std::jthread refused([&] { outcome = handoff.push(3) ? 1 : 0; });
    handoff.close();
    refused.join();
    EXPECT_EQ(outcome.load(), 0);
    EXPECT_FALSE(handoff.pop().has_value());
    EXPECT_FALSE(handoff.push(4));
}

}  // namespace
}  // namespace quorvin
