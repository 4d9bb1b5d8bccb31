#include "core/stop_signal.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/schedule.hpp"

namespace quorvin {
namespace {

using namespace std::chrono_literals;

TEST(TickSchedule, SkipsMissedTicks) {
    const TickSchedule::TimePoint t0{};
    TickSchedule schedule(t0, 2s);
    EXPECT_EQ(schedule.next(), t0 + 2s);
    schedule.advance(t0 + 2s + 100ms);  // an ordinary tick
    EXPECT_EQ(schedule.next(), t0 + 4s);
    schedule.advance(t0 + 11s);  // a tick that took 7 s: 6, 8 and 10 are skipped
    EXPECT_EQ(schedule.next(), t0 + 12s);
    schedule.advance(t0 + 14s);  // exactly on a multiple: the next one is a full period away
    EXPECT_EQ(schedule.next(), t0 + 16s);
}

TEST(StopSignal, WakesWaitersAndStaysStopped) {
    StopSignal stop;
    EXPECT_FALSE(stop.wait_for(1ms));
    int ticks = 0;
    std::thread loop(
        [&] { run_periodic(system_clock(), 1h, wait_on(system_clock(), stop), [&] { ++ticks; }); });
    stop.request_stop();
    loop.join();  // returns at once instead of after an hour
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(stop.stop_requested());
    EXPECT_TRUE(stop.wait_for(1h));
}

}  // namespace
}  // namespace quorvin
