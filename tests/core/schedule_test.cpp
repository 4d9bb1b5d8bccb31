#include "core/schedule.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "core/period.hpp"
#include "support/manual_clock.hpp"

namespace quorvin {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;

constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();

TEST(BoundedPeriod, NarrowsEveryOutsideValueIntoTheFloorAndADay) {
    const struct {
        std::uint64_t seconds;
        std::chrono::seconds floor, expected;
    } cases[] = {
        {0, 2s, 2s},
        {1, 2s, 2s},
        {59, 60s, 60s},
        {60, 60s, 60s},
        {3600, 10s, 3600s},
        {86400, 10s, 86400s},
        {86401, 10s, 86400s},
        {std::uint64_t{1} << 31, 60s, 86400s},
        {std::uint64_t{9223372037}, 60s, 86400s},  // overflows nanoseconds
        {u64_max >> 1, 60s, 86400s},               // 2^63 - 1
        {u64_max, 60s, 86400s},                    // negative once narrowed to a signed count
        {5, 0s, 5s},
        {0, 0s, 1s},  // a floor of nothing still gives a positive period
    };
    for (const auto& c : cases)
        EXPECT_EQ(bounded_period(c.seconds, c.floor), c.expected) << c.seconds;
}

TEST(TickSchedule, RefusesAPeriodThatIsNotPositive) {
    const TickSchedule::TimePoint t0{};
    EXPECT_THROW(TickSchedule(t0, 0s), std::invalid_argument);
    EXPECT_THROW(TickSchedule(t0, -1s), std::invalid_argument);
    EXPECT_NO_THROW(TickSchedule(t0, 1ns));
}

TEST(RunPeriodic, FirstTickAfterOnePeriodOrAtOnceAndNothingPastTheStop) {
    for (const auto& [first, expected] :
         {std::pair{FirstTick::after_one_period, 6}, std::pair{FirstTick::at_once, 7}}) {
        ManualClock clock;
        int ticks = 0;
        run_periodic(
            clock, 10min, jump_through(clock, 1h), [&] { ++ticks; }, first);
        EXPECT_EQ(ticks, expected);
    }
}

TEST(RunPeriodic, ARestartAnsweredByATickSetsTheNewPaceFromItsInstant) {
    ManualClock clock;
    const auto start = clock.steady_now();
    std::vector<std::chrono::minutes> ticks;
    run_periodic_with_restarts(
        clock, 10min, jump_through(clock, 1h), [&]() -> std::optional<Restart> {
            const auto now = clock.steady_now();
            ticks.push_back(std::chrono::duration_cast<std::chrono::minutes>(now - start));
            clock.advance(1min);  // a tick that takes its time
            if (ticks.size() == 2)
                return Restart{now, 15min};
            return std::nullopt;
        });
    // Restarted at 20 min with 15 min: the tick's own minute does not shift the new pace.
    EXPECT_EQ(ticks, (std::vector<std::chrono::minutes>{10min, 20min, 35min, 50min}));
}

}  // namespace
}  // namespace quorvin
