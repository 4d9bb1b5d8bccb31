#pragma once

#include <mutex>

#include "core/time.hpp"

namespace quorvin::testing {

// A clock that moves only when the test says so.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(SystemTime start = from_unix_seconds(1'767'225'600))  // 2026-01-01
        : now_(start) {}

    SystemTime now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    SteadyTime steady_now() const override {
        std::lock_guard lock(mutex_);
        return steady_;
    }
    // Time moves only by hand: the waiter looks again every millisecond for a move or a change.
    bool wait_until(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                    SteadyTime deadline, const std::function<bool()>& ready) const override {
        while (!ready()) {
            if (steady_now() >= deadline)
                return false;
            changed.wait_for(lock, std::chrono::milliseconds(1));
        }
        return true;
    }
    void advance(std::chrono::nanoseconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
        steady_ += by;
    }
    void set(SystemTime to) {
        std::lock_guard lock(mutex_);
        now_ = to;
    }

  private:
    mutable std::mutex mutex_;
    SystemTime now_;
    SteadyTime steady_{};
};

// A loop's waiter that jumps `clock` to each deadline and reports the stop at the first
// deadline past `horizon` from now: a scheduler run under it covers that span at once.
inline auto jump_through(ManualClock& clock, std::chrono::nanoseconds horizon) {
    const SteadyTime end = clock.steady_now() + horizon;
    return [&clock, end](SteadyTime deadline) {
        if (deadline > end)
            return true;
        if (deadline > clock.steady_now())
            clock.advance(deadline - clock.steady_now());
        return false;
    };
}

}  // namespace quorvin::testing
