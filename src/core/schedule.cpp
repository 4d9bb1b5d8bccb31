#include "core/schedule.hpp"

namespace quorvin {

WaitUntil wait_on(const Clock& clock, const StopSignal& stop) {
    return [&clock, &stop](SteadyTime deadline) { return stop.wait_until(clock, deadline); };
}

void run_periodic(const Clock& clock, std::chrono::steady_clock::duration period,
                  const WaitUntil& wait, const std::function<void()>& tick, FirstTick first) {
    const std::function<std::optional<Restart>()> steady = [&tick] {
        tick();
        return std::optional<Restart>();
    };
    run_periodic_with_restarts(clock, period, wait, steady, first);
}

void run_periodic_with_restarts(const Clock& clock, std::chrono::steady_clock::duration period,
                                const WaitUntil& wait,
                                const std::function<std::optional<Restart>()>& tick,
                                FirstTick first) {
    // A schedule that began one period ago has its next tick now.
    const auto start = clock.steady_now();
    TickSchedule schedule(first == FirstTick::at_once ? start - period : start, period);
    while (!wait(schedule.next())) {
        if (const auto restart = tick())
            schedule = TickSchedule(restart->from, restart->period);
        else
            schedule.advance(clock.steady_now());
    }
}

void run_delayed_cycles(const Clock& clock, std::chrono::seconds first_delay, const WaitUntil& wait,
                        const std::function<std::chrono::seconds()>& cycle) {
    auto next = clock.steady_now() + first_delay;
    while (!wait(next))
        next = clock.steady_now() + cycle();
}

}  // namespace quorvin
