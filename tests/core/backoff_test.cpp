#include "core/backoff.hpp"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

using namespace std::chrono_literals;

TEST(Backoff, EachFailureDoublesTheWaitUpToTheCap) {
    const struct {
        int max_level;
        int failures;
        int level;
        std::uint32_t ticks_to_skip;
        std::chrono::seconds delay;  // of 60 s, at most 900 s
    } cases[] = {
        {4, 0, 0, 0, 60s},
        {4, 1, 1, 1, 120s},
        {4, 2, 2, 3, 240s},
        {4, 3, 3, 7, 480s},
        {4, 4, 4, 15, 900s},
        {4, 9, 4, 15, 900s},
        {10, 4, 4, 15, 900s},
        {10, 40, 10, 1023, 900s},
        {0, 5, 0, 0, 60s},                   // never backs off
        {99, 70, 30, (1u << 30) - 1, 900s},  // a cap past what the wait can hold is narrowed
    };
    for (const auto& c : cases) {
        Backoff backoff(c.max_level);
        for (int i = 0; i < c.failures; ++i)
            backoff.failed();
        SCOPED_TRACE(::testing::Message() << c.max_level << " after " << c.failures);
        EXPECT_EQ(backoff.failures(), std::uint32_t(c.failures));
        EXPECT_EQ(backoff.level(), c.level);
        EXPECT_EQ(backoff.ticks_to_skip(), c.ticks_to_skip);
        EXPECT_EQ(backoff.delay(60s, 900s), c.delay);
    }
}

TEST(Backoff, ASuccessStartsOverFromTheNormalWait) {
    Backoff backoff(4);
    for (int i = 0; i < 6; ++i)
        backoff.failed();
    backoff.reset();
    EXPECT_EQ(backoff.failures(), 0u);
    EXPECT_EQ(backoff.ticks_to_skip(), 0u);
    EXPECT_EQ(backoff.delay(60s, 900s), 60s);
    backoff.failed();
    EXPECT_EQ(backoff.ticks_to_skip(), 1u);
    EXPECT_EQ(backoff.delay(60s, 900s), 120s);
}

}  // namespace
}  // namespace quorvin
