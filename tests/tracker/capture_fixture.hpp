#pragma once

#include <gtest/gtest.h>

#include "tracker/capture_loop.hpp"
#include "tracker_fakes.hpp"

namespace quorvin::testing {

using namespace std::chrono_literals;

// A running tracker with a capture loop whose ticks the test calls itself, 2 s apart.
class CaptureLoopTest : public ::testing::Test {
  protected:
    CaptureLoopTest() {
        auto state = tracker->state.lock();
        state->running = true;
        state->workspace_id = "ws-1";
        state->keystrokes = activity::make_input_counter();
        state->mouse_events = activity::make_input_counter();
        loop.begin();
    }
    void tick(int times = 1) {
        for (int i = 0; i < times; ++i) {
            clock.advance(2s);
            loop.tick();
        }
    }
    std::vector<PendingSegment> queued() {
        return tracker->buffer.lock()->pending_segments_batch("ws-1", 100).value();
    }
    std::optional<std::string> checkpoint_id(SystemTime started_at) {
        return tracker->buffer.lock()->find_checkpoint_id("ws-1", unix_seconds(started_at)).value();
    }

    ManualClock clock;
    FakeSampler sampler{clock};
    FakeListenerStarter starter;
    std::shared_ptr<PolicyCell> policy = std::make_shared<PolicyCell>();
    std::unique_ptr<Tracker> tracker = testing::in_memory_tracker();
    CaptureLoop loop{*tracker,
                     {.workspace_id = "ws-1",
                      .assignment = {"proj", "task", "desc", true},
                      .period = 2s,
                      .idle_threshold_seconds = 300,
                      .policy = policy},
                     sampler,
                     starter,
                     clock};
};

}  // namespace quorvin::testing
