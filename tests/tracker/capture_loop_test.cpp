#include "tracker/capture_loop.hpp"

#include <gtest/gtest.h>

#include "capture_fixture.hpp"

namespace quorvin {
namespace {

using namespace std::chrono_literals;
using testing::CaptureLoopTest;
using testing::FakeListenerStarter;
using testing::FakeSampler;
using testing::ManualClock;

TEST_F(CaptureLoopTest, TwoMinutesInOneWindowGiveOneRowWithTheCheckpointsId) {
    const SystemTime start = clock.now() + 2s;
    tick(60);
    const auto id = checkpoint_id(start);
    ASSERT_TRUE(id) << "a checkpoint is written once the segment is 30 s old";
    EXPECT_TRUE(queued().empty());

    sampler.show("browser", "news");
    tick();
    const auto rows = queued();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, *id);
    EXPECT_EQ(rows[0].duration_seconds, 120);
    EXPECT_EQ(rows[0].project_id, "proj");
    EXPECT_EQ(rows[0].app_name, "editor");
    EXPECT_FALSE(checkpoint_id(start));

    const auto status = tracker->status.snapshot();
    EXPECT_EQ(status.current_app, "browser");
    EXPECT_EQ(status.current_window, "news");
    // One usage record for the closed segment, titles withheld by the default policy.
    const auto usage = tracker->buffer.lock()->pending_app_usage_batch("ws-1", 10).value();
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0].window_title, std::nullopt);
    EXPECT_EQ(usage[0].activity_level, 100);
}

TEST_F(CaptureLoopTest, IdlenessClosesTheSegmentIncludingTheIdleTime) {
    tick(5);  // 10 s of work from t+2 to t+10
    sampler.show("editor", "notes.txt", 300);
    tick();
    const auto rows = queued();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].duration_seconds, 10);
    EXPECT_TRUE(tracker->status.snapshot().is_idle);
    EXPECT_FALSE(tracker->state.lock()->open_segment);
    tick(3);  // still idle: nothing opens
    EXPECT_FALSE(tracker->state.lock()->open_segment);
}

TEST_F(CaptureLoopTest, ActivityVerdictFollowsTheInputGate) {
    struct Case {
        const char* name;
        AppUsagePolicy policy;
        std::uint64_t idle_seconds;
        std::uint64_t keys_before_tick;
        std::uint32_t active_samples;  // of two ticks
    };
    const Case cases[] = {
        {"counting off, idle 1 s is active", {true, false, false, false}, 1, 0, 2},
        {"counting off, idle 3 s is not", {true, false, false, false}, 3, 5, 0},
        // The first tick starts the listener and is inactive; the second sees the key.
        {"counting on, a key press is active", {true, false, false, true}, 0, 1, 1},
        {"counting on, no input is inactive", {true, false, false, true}, 0, 0, 0},
        {"usage disabled keeps counting off", {false, false, false, true}, 1, 0, 2},
    };
    for (const auto& c : cases) {
        auto fresh = testing::in_memory_tracker();
        {
            auto state = fresh->state.lock();
            state->running = true;
            state->keystrokes = activity::make_input_counter();
            state->mouse_events = activity::make_input_counter();
        }
        auto cell = std::make_shared<PolicyCell>();
        cell->set(c.policy);
        FakeListenerStarter fresh_starter;
        CaptureLoop l(*fresh,
                      {.workspace_id = "ws",
                       .assignment = {},
                       .period = 2s,
                       .idle_threshold_seconds = 300,
                       .policy = cell},
                      sampler, fresh_starter, clock);
        sampler.show("editor", "notes.txt", c.idle_seconds);
        clock.advance(2s);
        l.tick();
        fresh->state.lock()->keystrokes->store(c.keys_before_tick);
        clock.advance(2s);
        l.tick();
        const auto state = fresh->state.lock();
        ASSERT_TRUE(state->open_segment) << c.name;
        EXPECT_EQ(state->open_segment->active_samples, c.active_samples) << c.name;
        EXPECT_EQ(fresh_starter.starts, c.policy.enabled && c.policy.collect_input_activity ? 1 : 0)
            << c.name;
        EXPECT_EQ(state->keystrokes->load(), 0u) << c.name << ": counts are taken every tick";
    }
}

TEST_F(CaptureLoopTest, WithoutAnInputSourceTheIdleRuleJudgesAndTheStatusSaysWhatIsUnseen) {
    policy->set({.enabled = true, .collect_input_activity = true});
    sampler.gaps = {.input = true, .screenshots = true};
    sampler.show("editor", "notes.txt", 1);
    tick(2);
    sampler.show("editor", "notes.txt", 3);
    tick();
    {
        const auto state = tracker->state.lock();
        EXPECT_EQ(starter.starts, 0)
            << "no listener that would count 0 and call every tick inactive";
        ASSERT_TRUE(state->open_segment);
        EXPECT_EQ(state->open_segment->samples, 3u);
        EXPECT_EQ(state->open_segment->active_samples, 2u);
        EXPECT_EQ(tracker->status.snapshot().capture_gaps, sampler.gaps);
        EXPECT_EQ(status_to_json(tracker->status.snapshot())["capture_unavailable"],
                  Json::parse(R"(["input","screenshots"])"));
    }

    // Idle still cuts segments where it is known, whatever else is missing.
    sampler.gaps = {.window = true, .input = true, .screenshots = true};
    sampler.show(std::nullopt, std::nullopt, 300);
    tick();
    EXPECT_FALSE(tracker->state.lock()->open_segment);
    EXPECT_EQ(queued().size(), 1u);
}

TEST_F(CaptureLoopTest, TickAfterTheStopLeavesEverythingAlone) {
    tick(3);
    tracker->state.lock()->running = false;
    tracker->state.lock()->open_segment.reset();
    sampler.show("other", "window");
    tick();
    EXPECT_FALSE(tracker->state.lock()->open_segment);
    EXPECT_EQ(tracker->status.snapshot().current_app, "editor");
}

TEST_F(CaptureLoopTest, BufferFailureIsReportedInTheStatus) {
    tick(5);
    ASSERT_TRUE(tracker->buffer.lock()->database().execute_batch("DROP TABLE pending_segments"));
    sampler.show("browser", "news");
    tick();
    const auto last_error = tracker->status.snapshot().last_error;
    ASSERT_TRUE(last_error);
    EXPECT_TRUE(last_error->starts_with("buffer: ")) << *last_error;
}

}  // namespace
}  // namespace quorvin
