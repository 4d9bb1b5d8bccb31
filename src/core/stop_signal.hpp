#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvin {

// A one-way stop flag that loops wait on: false while a run lasts, true once to end it.
class StopSignal {
  public:
    void request_stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }
    bool stop_requested() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    // Waits until the deadline or the stop, whichever comes first; answers whether stopped.
    bool wait_until(std::chrono::steady_clock::time_point deadline) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, [this] { return stopped_; });
    }
    bool wait_for(std::chrono::steady_clock::duration timeout) const {
        return wait_until(std::chrono::steady_clock::now() + timeout);
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopped_ = false;
};

// The schedule of a periodic loop: ticks fall on multiples of the period after the start, and
// ticks that were missed (a long tick, a suspended machine) are skipped, not made up.
class TickSchedule {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    TickSchedule(TimePoint start, std::chrono::steady_clock::duration period)
        : next_(start + period), period_(period) {}

    TimePoint next() const { return next_; }
    // Call after a tick ran at `now`: moves to the first multiple of the period after now.
    void advance(TimePoint now) {
        next_ += period_;
        if (next_ <= now)
            next_ += ((now - next_) / period_ + 1) * period_;
    }

  private:
    TimePoint next_;
    std::chrono::steady_clock::duration period_;
};

// Runs `tick` one period after the start and then every period until the stop. The loop itself
// holds no logic, so tests call their tick functions directly.
inline void run_periodic(const StopSignal& stop, std::chrono::steady_clock::duration period,
                         const std::function<void()>& tick) {
    TickSchedule schedule(std::chrono::steady_clock::now(), period);
    while (!stop.wait_until(schedule.next())) {
        tick();
        schedule.advance(std::chrono::steady_clock::now());
    }
}

}  // namespace quorvin
