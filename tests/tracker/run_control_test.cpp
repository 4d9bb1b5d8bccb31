#include "tracker/run_control.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <thread>

#include "core/schedule.hpp"
#include "support/eventually.hpp"
#include "support/fake_http.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "tracker/tracking_run.hpp"
#include "tracker_fakes.hpp"

namespace quorvin {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttp;
using testing::FakeListenerStarter;
using testing::FakeSampler;
using testing::LogCapture;
using testing::ManualClock;

std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

AgentSettings paired_settings() {
    AgentSettings settings = default_settings();
    settings.workspace_id = "ws-1";
    settings.default_project_id = "  proj  ";
    settings.default_task_id = "task";
    // The background capture thread never ticks during a test; ticks are driven by hand.
    settings.capture_interval_seconds = 3600;
    return settings;
}

class RunControlTest : public ::testing::Test {
  public:
    RunControlTest() {
        services.load_settings = [this]() -> Result<AgentSettings> { return settings; };
        services.load_token = [this]() -> Result<std::optional<std::string>> { return token; };
        services.sampler = sampler;
        services.listener_starter = std::make_shared<FakeListenerStarter>();
        services.screenshot_loop = [this](const screenshot::ScreenshotLoopContext& context,
                                          const StopSignal& stop) {
            {
                std::lock_guard lock(mutex);
                screenshot_runs.push_back({context.workspace_id, context.settings, &context.buffer,
                                           &context.screenshot_notifications});
            }
            stop.wait_for(1h);
        };
        services.notify_tracking_change = [this](bool running) {
            announcements.push_back(running);
        };
    }

    // A new tracker, with an uploader of its own.
    void fresh_tracker() {
        uploader.reset();
        tracker = testing::in_memory_tracker();
        uploader = new_uploader();
        services.uploader = uploader.get();
    }
    // The run's pace ticks at once: its first cycle reads the usage policy.
    std::unique_ptr<Uploader> new_uploader() {
        SyncDeps sync([http = http]() -> Result<std::shared_ptr<HttpTransport>> { return http; },
                      [this](const SyncContext& context) -> Result<AppUsagePolicy> {
                          std::lock_guard lock(mutex);
                          sync_contexts.push_back(context);
                          return AppUsagePolicy{};
                      },
                      clock);
        return std::make_unique<Uploader>(tracker->sync_targets(),
                                          BackgroundSyncDeps(std::move(sync), {}));
    }

    std::vector<PendingSegment> queued() {
        return tracker->buffer.lock()->pending_segments_batch("ws-1", 100).value();
    }
    // The loops record from their own threads.
    template <class T>
    std::vector<T> once_recorded(const std::vector<T>& records) {
        testing::eventually([&] {
            std::lock_guard lock(mutex);
            return !records.empty();
        });
        std::lock_guard lock(mutex);
        return records;
    }

    struct ScreenshotRun {
        std::string workspace;
        AgentSettings settings;
        const Guarded<LocalBuffer>* buffer;
        const std::atomic<bool>* notifications;
    };

    ManualClock clock;
    std::shared_ptr<FakeSampler> sampler = std::make_shared<FakeSampler>(clock);
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    AgentSettings settings = paired_settings();
    std::optional<std::string> token = "secret-token";
    std::mutex mutex;
    std::vector<SyncContext> sync_contexts;
    std::vector<ScreenshotRun> screenshot_runs;
    std::vector<bool> announcements;
    std::unique_ptr<Tracker> tracker = testing::in_memory_tracker();
    std::unique_ptr<Uploader> uploader = new_uploader();
    TrackerServices services{clock, *uploader};
};

TEST_F(RunControlTest, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(RunControlTest&)> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"no token", [](RunControlTest& t) { t.token.reset(); },
         "no token configured — set one in Settings first"},
        {"not paired", [](RunControlTest& t) { t.settings.workspace_id.reset(); },
         "workspace_id not configured — pair the agent first"},
        {"blank project", [](RunControlTest& t) { t.settings.default_project_id = "   "; },
         "no project selected — choose a project before tracking"},
        {"settings unreadable",
         [](RunControlTest& t) {
             t.services.load_settings = []() -> Result<AgentSettings> {
                 return fail("reading settings.json");
             };
         },
         "reading settings.json"},
    };
    for (const auto& c : cases) {
        RunControlTest& t = *this;
        t.settings = paired_settings();
        t.token = "secret-token";
        c.arrange(t);
        const auto started = cmd_start(*tracker, services);
        ASSERT_FALSE(started) << c.name;
        EXPECT_EQ(started.error().message(), c.message);
        EXPECT_FALSE(tracker->state.lock()->running);
        EXPECT_FALSE(tracker->status.snapshot().running);
        EXPECT_FALSE(tracker->desktop_tracking);
    }
    EXPECT_TRUE(announcements.empty());
}

TEST_F(RunControlTest, StartTwiceThenStopTwice) {
    settings.sync_interval_seconds = 5;
    settings.screenshot_interval_seconds = 90;
    ASSERT_TRUE(cmd_start(*tracker, services));
    const auto started_at = tracker->status.snapshot().started_at;
    ASSERT_TRUE(started_at);
    clock.advance(5s);
    ASSERT_TRUE(cmd_start(*tracker, services));
    EXPECT_EQ(tracker->status.snapshot().started_at, started_at);
    EXPECT_TRUE(tracker->desktop_tracking);
    const auto contexts = once_recorded(sync_contexts);
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_EQ(tracker->state.lock()->run->sync_period(), 10s);
    EXPECT_EQ(contexts[0].workspace_id, "ws-1");
    EXPECT_EQ(contexts[0].bearer_token, "secret-token");
    EXPECT_EQ(tracker->state.lock()->assignment.project_id, "proj");
    // The screenshot loop works on the tracker's buffer and switch, with the run's settings.
    const auto shots = once_recorded(screenshot_runs);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].workspace, "ws-1");
    EXPECT_EQ(shots[0].settings.screenshot_interval_seconds, 90u);
    EXPECT_EQ(shots[0].buffer, &tracker->buffer);
    EXPECT_EQ(shots[0].notifications, &tracker->screenshot_notices.enabled);

    LogCapture logs("tracker");
    ASSERT_TRUE(cmd_stop(*tracker, services));
    ASSERT_TRUE(cmd_stop(*tracker, services));
    EXPECT_EQ(count_of(logs.text(), "final flush: 0 uploaded, 0 pending"), 1u) << logs.text();
    EXPECT_EQ(announcements, (std::vector<bool>{true, false}));
    const auto state = tracker->state.lock();
    EXPECT_FALSE(state->running);
    EXPECT_FALSE(state->run);
    EXPECT_FALSE(tracker->status.snapshot().running);
    EXPECT_FALSE(tracker->status.snapshot().started_at);
    EXPECT_FALSE(state->sync_context);
    EXPECT_FALSE(tracker->desktop_tracking);
}

TEST_F(RunControlTest, StopQueuesTheLastSegmentOrDropsAShortOne) {
    struct Case {
        std::chrono::seconds open_for;
        std::size_t rows;
    };
    for (const auto& c : {Case{4s, 0}, Case{40s, 1}}) {
        fresh_tracker();
        ASSERT_TRUE(start_tracking(*tracker, services));
        {
            auto state = tracker->state.lock();
            OpenSegment open;
            open.app_name = "editor";
            open.started_at = open.last_seen_at = clock.now();
            open.samples = 1;
            state->open_segment = open;
        }
        SegmentCheckpoint checkpoint;
        checkpoint.id = "cp-id";
        checkpoint.workspace_id = "ws-1";
        checkpoint.started_at = checkpoint.ended_at = unix_seconds(clock.now());
        ASSERT_TRUE(tracker->buffer.lock()->write_checkpoint(checkpoint));
        clock.advance(c.open_for);
        stop_tracking(*tracker, services, StopAnnouncement::silent);
        const auto rows = queued();
        ASSERT_EQ(rows.size(), c.rows);
        if (!rows.empty()) {
            EXPECT_EQ(rows[0].id, "cp-id");
            EXPECT_EQ(rows[0].duration_seconds, 40);
            EXPECT_EQ(rows[0].task_id, "task");
        }
        EXPECT_FALSE(tracker->buffer.lock()
                         ->find_checkpoint_id("ws-1", unix_seconds(clock.now() - c.open_for))
                         .value());
    }
    EXPECT_EQ(announcements, (std::vector<bool>{true, true}));
}

TEST(SetAssignment, StoresTheNextRunsBooking) {
    testing::TempDir dir;
    const SettingsStore store(dir / "settings.json");
    AgentSettings stored = default_settings();
    stored.default_billable = true;
    stored.default_task_id = "old-task";
    ASSERT_TRUE(store.save(stored));

    ASSERT_TRUE(cmd_set_assignment(store, {.project_id = std::nullopt,
                                           .task_id = "t1",
                                           .description = "  ",
                                           .billable = std::nullopt}));
    auto settings = store.load().value();
    EXPECT_EQ(settings.default_project_id, std::nullopt);
    EXPECT_EQ(settings.default_task_id, std::nullopt);
    EXPECT_EQ(settings.default_description, std::nullopt);
    EXPECT_TRUE(settings.default_billable) << "absent billable keeps the stored flag";

    ASSERT_TRUE(cmd_set_assignment(
        store,
        {.project_id = " p1 ", .task_id = "t1", .description = "write docs", .billable = false}));
    settings = store.load().value();
    EXPECT_EQ(settings.default_project_id, " p1 ");
    EXPECT_EQ(settings.default_task_id, "t1");
    EXPECT_EQ(settings.default_description, "write docs");
    EXPECT_FALSE(settings.default_billable);
}

// Intervals from a settings file bound the run's loops: never faster than the floors, never a
// period that overflows or turns negative.
TEST(RunPeriods, SettingsIntervalsGiveBoundedTickCountsOverAnHour) {
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t interval;
        int capture_ticks, sync_ticks;  // in one hour, the sync loop also ticking at once
    } cases[] = {{0, 1800, 361},     {1, 1800, 361},       {2, 1800, 361},
                 {59, 61, 62},       {60, 60, 61},         {1u << 31, 0, 1},
                 {9223372037, 0, 1}, {u64_max >> 1, 0, 1}, {u64_max, 0, 1}};
    for (const auto& c : cases) {
        AgentSettings settings = default_settings();
        settings.capture_interval_seconds = c.interval;
        settings.sync_interval_seconds = c.interval;
        for (const auto& [period, first, expected] :
             {std::tuple{capture_period(settings), FirstTick::after_one_period, c.capture_ticks},
              std::tuple{sync_period(settings), FirstTick::at_once, c.sync_ticks}}) {
            ManualClock clock;
            int ticks = 0;
            run_periodic(
                clock, period, testing::jump_through(clock, 1h), [&] { ++ticks; }, first);
            EXPECT_EQ(ticks, expected) << c.interval;
        }
    }
}

}  // namespace
}  // namespace quorvin
