#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

#include "core/stop_signal.hpp"
#include "core/time.hpp"

namespace quorvin {

// The schedule of a periodic loop: ticks fall on multiples of the period after the start, and
// ticks that were missed (a long tick, a suspended machine) are skipped, not made up.
class TickSchedule {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // A period that is not positive would tick without pause: refused.
    TickSchedule(TimePoint start, std::chrono::steady_clock::duration period)
        : next_(start + checked(period)), period_(period) {}

    TimePoint next() const { return next_; }
    // Call after a tick ran at `now`: moves to the first multiple of the period after now.
    void advance(TimePoint now) {
        next_ += period_;
        if (next_ <= now)
            next_ += ((now - next_) / period_ + 1) * period_;
    }

  private:
    static std::chrono::steady_clock::duration checked(std::chrono::steady_clock::duration period) {
        if (period <= std::chrono::steady_clock::duration::zero())
            throw std::invalid_argument("a tick schedule needs a positive period");
        return period;
    }

    TimePoint next_;
    std::chrono::steady_clock::duration period_;
};

// Waits until `deadline` on the loop's clock or until the stop; answers true when stopped.
using WaitUntil = std::function<bool(SteadyTime deadline)>;

// Waits on a stop signal until `clock` reads the deadline.
WaitUntil wait_on(const Clock& clock, const StopSignal& stop);

enum class FirstTick {
    after_one_period,  // the first tick comes one period after the start
    at_once,           // the first tick runs at the start
};

// Runs `tick` on every multiple of `period` counted from the start until `wait` reports the
// stop; ticks that fall due while one is still running are skipped, never delivered in a burst.
// The loop itself holds no logic, so tests call their tick functions directly.
void run_periodic(const Clock& clock, std::chrono::steady_clock::duration period,
                  const WaitUntil& wait, const std::function<void()>& tick,
                  FirstTick first = FirstTick::after_one_period);

// What a tick that changed its loop's period answers: the schedule starts over at `from` with
// the new period, the tick that answered counting as the first of the new schedule.
struct Restart {
    SteadyTime from;
    std::chrono::steady_clock::duration period;
};

// run_periodic for a tick that may change the period: it answers a restart, or nothing to keep
// the pace.
void run_periodic_with_restarts(const Clock& clock, std::chrono::steady_clock::duration period,
                                const WaitUntil& wait,
                                const std::function<std::optional<Restart>()>& tick,
                                FirstTick first = FirstTick::after_one_period);

// Runs `cycle` after `first_delay` and then again after whatever delay it answers.
void run_delayed_cycles(const Clock& clock, std::chrono::seconds first_delay, const WaitUntil& wait,
                        const std::function<std::chrono::seconds()>& cycle);

}  // namespace quorvin
