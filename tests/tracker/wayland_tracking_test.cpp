#include <gtest/gtest.h>

#include "activity_capture/desktop_capture.hpp"
#include "activity_capture/session_sources.hpp"
#include "support/headless_compositor.hpp"
#include "tracker/capture_loop.hpp"
#include "tracker_fakes.hpp"

namespace quorvin {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::HeadlessCompositor;

// A tracking run on headless sway: the agent's own sources and capture loop, the run's time on
// a manual clock, the focus and the idle time real.
TEST(WaylandTracking, RunOnSwayBooksEachFocusedWindowAndEndsTheLastOneOnIdle) {
    HeadlessCompositor sway;
    sway.join_session();
    auto alpha = sway.open_window("org.test.Alpha", "Alpha Window");
    auto beta = sway.open_window("org.test.Beta", "Beta Window");
    testing::ManualClock clock;
    activity::SessionSourceFactory factory;
    activity::DesktopCapture capture(
        {activity::SessionKind::wayland, activity::Desktop::wlroots}, factory,
        [](std::string_view) {}, clock);
    auto& sampler = *capture.sampler();
    auto in_front = [&](const char* title) {
        return eventually(
            [&] { return sampler.sample_activity(300, false).window_title == title; });
    };

    // Input, and its "resumed" event having reached the agent, before the next ticks.
    auto nudge = [&] {
        return sway.nudge_pointer() &&
               eventually([&] { return sampler.sample_activity(2, false).idle_seconds == 0; });
    };

    auto tracker = testing::in_memory_tracker();
    {
        auto state = tracker->state.lock();
        state->running = true;
        state->workspace_id = "ws";
    }
    auto policy = std::make_shared<PolicyCell>();
    policy->set({.enabled = true,
                 .collect_domains = false,
                 .collect_window_titles = false,
                 .collect_input_activity = true});
    testing::FakeListenerStarter starter;
    CaptureLoop loop(*tracker,
                     {.workspace_id = "ws",
                      .assignment = {},
                      .period = 2s,
                      // Well above the compositor's 1-s idle resolution and the time a loaded
                      // machine may take between a nudge and the ticks after it.
                      .idle_threshold_seconds = 4,
                      .policy = policy},
                     sampler, starter, clock);
    loop.begin();
    auto ticks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            clock.advance(2s);
            loop.tick();
        }
    };

    // Both windows mapped first: sway focuses a window as it maps, so one that maps late (a GTK
    // client starts slowly on a loaded machine) would take the focus from the one chosen.
    ASSERT_TRUE(
        eventually([&] { return sway.focus("Beta Window") && sway.focus("Alpha Window"); }, 30s))
        << sway.log();
    ASSERT_TRUE(in_front("Alpha Window")) << sway.log();
    ASSERT_TRUE(nudge());
    ticks(3);
    ASSERT_TRUE(sway.focus("Beta Window") && in_front("Beta Window"));
    ASSERT_TRUE(nudge());
    ticks(3);
    // Real idle time passes the threshold: the next tick ends Beta's segment.
    ASSERT_TRUE(eventually([&] { return sampler.sample_activity(4, false).is_idle; }));
    ticks(1);

    const auto rows = tracker->buffer.lock()->pending_segments_batch("ws", 10).value();
    ASSERT_EQ(rows.size(), 2u) << [&] {
        std::string booked;
        for (const auto& row : rows)
            booked +=
                row.app_name.value_or("-") + " " + std::to_string(row.duration_seconds) + "s; ";
        return booked;
    }();
    EXPECT_EQ(rows[0].app_name, "org.test.Alpha");
    EXPECT_EQ(rows[0].window_title, "Alpha Window");
    EXPECT_EQ(rows[0].duration_seconds, 6);
    EXPECT_EQ(rows[1].app_name, "org.test.Beta");
    EXPECT_EQ(rows[1].window_title, "Beta Window");
    EXPECT_EQ(rows[1].duration_seconds, 6);
    const auto state = tracker->state.lock();
    EXPECT_FALSE(state->open_segment);
    EXPECT_TRUE(tracker->status.snapshot().is_idle);
    EXPECT_EQ(starter.starts, 0) << "no input source on Wayland";
    EXPECT_EQ(status_to_json(tracker->status.snapshot())["capture_unavailable"],
              Json::parse(R"(["input","screenshots"])"));
}

}  // namespace
}  // namespace quorvin
