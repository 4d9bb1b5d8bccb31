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

}  // namespace quorvin::testing
