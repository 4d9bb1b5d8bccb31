#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/time.hpp"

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
    // The same until `clock` reads the deadline.
    bool wait_until(const Clock& clock, SteadyTime deadline) const {
        std::unique_lock lock(mutex_);
        return clock.wait_until(changed_, lock, deadline, [this] { return stopped_; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopped_ = false;
};

}  // namespace quorvin
