#pragma once

#include <chrono>
#include <functional>

#include "core/stop_signal.hpp"
#include "core/time.hpp"

namespace quorvin {

// Waits until `deadline` on the loop's clock or until the stop; answers true when stopped.
using WaitUntil = std::function<bool(SteadyTime deadline)>;

// Waits on a stop signal against the real steady clock.
WaitUntil wait_on(const StopSignal& stop);

// Runs `tick` at once and then on every multiple of `period` counted from the start; ticks
// that fall due while one is still running are skipped, never delivered in a burst.
void run_ticks_from_now(const Clock& clock, std::chrono::steady_clock::duration period,
                        const WaitUntil& wait, const std::function<void()>& tick);

// Runs `cycle` after `first_delay` and then again after whatever delay it answers.
void run_delayed_cycles(const Clock& clock, std::chrono::seconds first_delay, const WaitUntil& wait,
                        const std::function<std::chrono::seconds()>& cycle);

}  // namespace quorvin
