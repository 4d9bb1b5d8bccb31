#include "core/answer_within.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace quorvin {
namespace {

using namespace std::chrono_literals;

TEST(AnswerWithin, AnAnswerInTimeIsTaken) {
    const auto answer = answer_within<int>([] { return 42; }, 10s, [] { return true; });
    EXPECT_EQ(answer, 42);
}

// A call that never answers in time is given up when the caller says so, after whole steps; the
// thread that answers late writes into nothing of the caller's.
TEST(AnswerWithin, ACallThatHangsIsGivenUpAndItsLateAnswerDropped) {
    auto release = std::make_shared<std::latch>(1);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    int asked = 0;
    const auto answer = answer_within<int>(
        [release, finished] {
            release->wait();
            *finished = true;
            return 7;
        },
        1ms, [&] { return ++asked == 3; });
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_EQ(asked, 3);
    release->count_down();
    for (int i = 0; i < 500 && !*finished; ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(*finished);
}

}  // namespace
}  // namespace quorvin
