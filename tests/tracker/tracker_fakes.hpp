#pragma once

#include <memory>
#include <mutex>

#include "activity_capture/activity_sampler.hpp"
#include "activity_capture/input_listener.hpp"
#include "support/manual_clock.hpp"
#include "tracker/tracker.hpp"
#include "tracker/tracker_services.hpp"

namespace quorvin::testing {

// Answers whatever the test put in front of the desktop, stamped with the manual clock.
class FakeSampler final : public activity::ActivitySampler {
  public:
    explicit FakeSampler(const ManualClock& clock) : clock_(clock) {}

    void show(std::optional<std::string> app, std::optional<std::string> title,
              std::uint64_t idle_seconds = 0) {
        std::lock_guard lock(mutex_);
        app_ = std::move(app);
        title_ = std::move(title);
        idle_seconds_ = idle_seconds;
    }
    activity::ActivitySample sample_activity(std::uint64_t idle_threshold, bool) override {
        std::lock_guard lock(mutex_);
        ++calls;
        return {.window_title = title_,
                .app_name = app_,
                .domain = std::nullopt,
                .idle_seconds = idle_seconds_,
                .sampled_at = clock_.now(),
                .is_idle = idle_seconds_ >= idle_threshold};
    }
    activity::CaptureGaps capture_gaps() override {
        std::lock_guard lock(mutex_);
        return gaps;
    }
    int calls = 0;
    activity::CaptureGaps gaps;  // guarded by the mutex once ticks run on another thread

  private:
    const ManualClock& clock_;
    std::mutex mutex_;
    std::optional<std::string> app_{"editor"}, title_{"notes.txt"};
    std::uint64_t idle_seconds_ = 0;
};

class FakeListenerStarter final : public activity::InputListenerStarter {
  public:
    void start_input_listener(activity::InputCounter, activity::InputCounter) override { ++starts; }
    int starts = 0;
};

inline std::unique_ptr<Tracker> in_memory_tracker() {
    auto buffer = LocalBuffer::open_in_memory();
    if (!buffer)
        throw std::runtime_error(buffer.error().chain());
    return std::make_unique<Tracker>(std::move(*buffer));
}

}  // namespace quorvin::testing
