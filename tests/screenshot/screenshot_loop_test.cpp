#include "screenshot/screenshot_loop.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <limits>

#include "screenshot/fake_capturer.hpp"
#include "screenshot/notification.hpp"
#include "support/log_capture.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace quorvin::screenshot {
namespace {

using namespace std::chrono_literals;
using quorvin::testing::LogCapture;
using quorvin::testing::ManualClock;
using quorvin::testing::TempDir;
using testing::FakeCapturer;
using Tick = ScreenshotLoop::TickResult;

class FakeSampler final : public activity::ActivitySampler {
  public:
    activity::ActivitySample sample;
    int calls = 0;
    activity::ActivitySample sample_activity(std::uint64_t threshold, bool domain) override {
        ++calls;
        EXPECT_EQ(threshold, 300u);
        EXPECT_FALSE(domain);
        return sample;
    }
};

AgentScreenshotConfig server_config(std::uint64_t interval = 600) {
    return {true, interval, 70, false, true, {}, true, false};
}

LocalBuffer open_buffer(const TempDir& dir) {
    auto buffer = LocalBuffer::open_in_memory(dir / "screenshots");
    if (!buffer)
        throw std::runtime_error(buffer.error().message());
    return std::move(*buffer);
}

class ScreenshotLoopTest : public ::testing::Test {
  protected:
    ScreenshotLoopTest() {
        capturer.add("LEFT", false).add("RIGHT", true);
        settings.screenshot_enabled = true;
        settings.screenshot_interval_seconds = 300;
        log::get(log::tracker).set_level(spdlog::level::debug);
    }
    ~ScreenshotLoopTest() override { log::get(log::tracker).set_level(spdlog::level::info); }

    ScreenshotLoop make_loop() {
        return ScreenshotLoop(ScreenshotLoopDeps{capturer, sampler,
                                                 [this]() -> Result<AgentScreenshotConfig> {
                                                     ++fetches;
                                                     if (answers.empty())
                                                         return fail("connection refused");
                                                     auto next = answers.front();
                                                     answers.pop_front();
                                                     return next;
                                                 },
                                                 buffer, clock, tracking, notifications},
                              "ws-1", settings);
    }
    std::size_t stored_rows() {
        auto locked = buffer.lock();
        auto count = locked->pending_screenshot_count("ws-1");
        return count ? *count : 0;
    }

    TempDir dir;
    FakeCapturer capturer;
    FakeSampler sampler;
    std::deque<Result<AgentScreenshotConfig>> answers;
    int fetches = 0;
    Guarded<LocalBuffer> buffer{open_buffer(dir)};
    ManualClock clock;
    std::atomic<bool> tracking{true};
    std::atomic<bool> notifications{true};
    AgentSettings settings = default_settings();
    LogCapture logs{log::tracker};
};

TEST_F(ScreenshotLoopTest, UnreachableServerFallsBackToLocalSettingsWithTheFloor) {
    settings.screenshot_interval_seconds = 30;
    settings.screenshot_all_monitors = false;
    settings.screenshot_jpeg_quality = 55;
    notifications = false;
    auto loop = make_loop();
    loop.start();
    EXPECT_EQ(loop.policy(), (ScreenshotPolicy{true, 60, false, true, 55, false, {}}));
    EXPECT_EQ(loop.period(), 60s);
    EXPECT_FALSE(notifications);  // left as it was
    EXPECT_EQ(logs.text(),
              "info screenshot loop: using local settings (server config fetch failed) — "
              "enabled=true interval=60s\n");
}

TEST_F(ScreenshotLoopTest, ServerPolicyReplacesTheLocalOneAndSetsTheNotificationFlag) {
    auto config = server_config(0);
    config.excluded_apps = {"a", "b"};
    config.blur = true;
    config.notification_enabled = false;
    answers.push_back(config);
    auto loop = make_loop();
    loop.start();
    EXPECT_EQ(loop.policy(), (ScreenshotPolicy{true, 60, false, true, 70, true, {"a", "b"}}));
    EXPECT_EQ(loop.period(), 60s);
    EXPECT_FALSE(notifications);
    EXPECT_EQ(logs.text(),
              "info screenshot loop: server config — enabled=true interval=60s allMonitors=false "
              "onlyWhileRunning=true quality=70 blur=true excludedApps=2 notify=false\n");
}

TEST_F(ScreenshotLoopTest, CapturesAndStoresEveryMonitorOrThePrimaryOne) {
    auto loop = make_loop();
    loop.start();  // local: all monitors
    EXPECT_EQ(loop.tick().result, Tick::captured);
    EXPECT_EQ(stored_rows(), 2u);
    EXPECT_NE(logs.text().find("info screenshot loop: captured 2 monitor(s)\n"), std::string::npos);

    answers.push_back(server_config());  // primary only
    auto primary = make_loop();
    primary.start();
    EXPECT_EQ(primary.tick().result, Tick::captured);
    EXPECT_EQ(stored_rows(), 3u);
    EXPECT_EQ(capturer.captured, (std::vector<std::string>{"LEFT", "RIGHT", "RIGHT"}));
    EXPECT_EQ(sampler.calls, 0);  // no exclusions, no window sample
}

TEST_F(ScreenshotLoopTest, FailedCaptureIsLoggedAndNothingStored) {
    capturer.monitors->at(1).is_primary = false;
    answers.push_back(server_config());
    auto loop = make_loop();
    loop.start();
    EXPECT_EQ(loop.tick().result, Tick::capture_failed);
    EXPECT_EQ(stored_rows(), 0u);
    EXPECT_NE(logs.text().find("warning screenshot loop: capture failed: no primary monitor found"),
              std::string::npos);
}

struct SkipCase {
    const char* name;
    bool enabled;
    bool tracking;
    bool only_while_running;
    std::vector<std::string> excluded;
    std::optional<std::string> app, title;
    Tick expected;
    const char* line;  // the debug line, or nullptr
};

class ScreenshotLoopSkips : public ScreenshotLoopTest,
                            public ::testing::WithParamInterface<SkipCase> {};

TEST_P(ScreenshotLoopSkips, DecideBeforeCapturing) {
    const SkipCase& c = GetParam();
    auto config = server_config();
    config.enabled = c.enabled;
    config.only_while_timer_running = c.only_while_running;
    config.excluded_apps = c.excluded;
    answers.push_back(config);
    tracking = c.tracking;
    sampler.sample.app_name = c.app;
    sampler.sample.window_title = c.title;
    auto loop = make_loop();
    loop.start();
    EXPECT_EQ(loop.tick().result, c.expected);
    EXPECT_EQ(stored_rows(), c.expected == Tick::captured ? 1u : 0u);
    if (c.line) {
        EXPECT_NE(logs.text().find(std::string("debug ") + c.line + "\n"), std::string::npos)
            << logs.text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenshotLoopSkips,
    ::testing::Values(
        SkipCase{"Disabled",
                 false,
                 true,
                 true,
                 {},
                 {},
                 {},
                 Tick::skipped_disabled,
                 "screenshot loop: tick skipped (disabled by admin)"},
        SkipCase{"NotTrackingOnlyWhileRunning",
                 true,
                 false,
                 true,
                 {},
                 {},
                 {},
                 Tick::skipped_not_tracking,
                 "screenshot loop: tick skipped (onlyWhileTimerRunning, desktop tracking "
                 "stopped)"},
        SkipCase{"NotTracking",
                 true,
                 false,
                 false,
                 {},
                 {},
                 {},
                 Tick::skipped_not_tracking,
                 "screenshot loop: tick skipped (desktop tracking stopped)"},
        SkipCase{"ExcludedApplication",
                 true,
                 true,
                 true,
                 {"  KeePass  "},
                 "keepassxc",
                 "Vault",
                 Tick::skipped_excluded,
                 "screenshot loop: tick skipped (excluded application)"},
        SkipCase{"ExcludedByTitle",
                 true,
                 true,
                 true,
                 {"bank"},
                 "firefox",
                 "My BANK - Login",
                 Tick::skipped_excluded,
                 "screenshot loop: tick skipped (excluded application)"},
        SkipCase{"BlankEntryExcludesNothing",
                 true,
                 true,
                 true,
                 {"   ", ""},
                 "keepassxc",
                 {},
                 Tick::captured,
                 nullptr},
        SkipCase{"NoActiveWindow", true, true, true, {"keepass"}, {}, {}, Tick::captured, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenshotExclusion, ComparesUnicodeLowerCase) {
    EXPECT_TRUE(is_excluded({"ÉDITEUR"}, std::nullopt, std::string("Éditeur de texte")));
    EXPECT_TRUE(is_excluded({"\u00a0Zoom\t"}, std::string("ZOOM"), std::nullopt));
    EXPECT_FALSE(is_excluded({"zoom"}, std::string("Teams"), std::string("Meeting")));
}

TEST_F(ScreenshotLoopTest, EverySixthTickRefetchesAndReEnablingTakesEffect) {
    auto disabled = server_config(300);
    disabled.enabled = false;
    answers.push_back(disabled);
    auto loop = make_loop();
    loop.start();
    EXPECT_EQ(fetches, 1);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(loop.tick().result, Tick::skipped_disabled) << i;
    EXPECT_EQ(fetches, 1);
    answers.push_back(server_config(300));
    EXPECT_EQ(loop.tick().result, Tick::captured);  // refetched first, then handled
    EXPECT_EQ(fetches, 2);
    for (int i = 7; i <= 11; ++i)
        loop.tick();
    EXPECT_EQ(fetches, 2);
    // A failed refetch keeps the last good policy and the flag, silently.
    notifications = false;
    const auto before = logs.text();
    EXPECT_EQ(loop.tick().result, Tick::captured);
    EXPECT_EQ(fetches, 3);
    EXPECT_FALSE(notifications);
    EXPECT_EQ(logs.text(), before + "info screenshot loop: captured 1 monitor(s)\n");
    EXPECT_EQ(loop.policy(), policy_from_config(server_config(300)));
}

TEST_F(ScreenshotLoopTest, RefetchWithANewIntervalRestartsTheTimer) {
    answers.push_back(server_config(300));
    auto loop = make_loop();
    loop.start();
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(loop.tick().timer_restarted_at);
    answers.push_back(server_config(120));
    clock.advance(1800s);
    const auto outcome = loop.tick();
    EXPECT_EQ(outcome.result, Tick::captured);
    EXPECT_EQ(outcome.timer_restarted_at, clock.steady_now());
    EXPECT_EQ(loop.period(), 120s);
    EXPECT_NE(logs.text().find("info screenshot loop: interval changed 300s → 120s\n"),
              std::string::npos);
}

// The scheduler, driven by a waiter that jumps the clock to each deadline.
class ScreenshotSchedule : public ScreenshotLoopTest {
  protected:
    // Runs the loop until `waits` waits have returned; the last one reports the stop.
    std::vector<std::chrono::seconds> run(int waits) {
        auto loop = make_loop();
        const SteadyTime start = clock.steady_now();
        std::vector<std::chrono::seconds> deadlines;
        run_screenshot_loop(loop, clock, [&](SteadyTime deadline) {
            deadlines.push_back(std::chrono::duration_cast<std::chrono::seconds>(deadline - start));
            if (int(deadlines.size()) == waits)
                return true;
            if (deadline > clock.steady_now())
                clock.advance(deadline - clock.steady_now());
            return false;
        });
        return deadlines;
    }
};

TEST_F(ScreenshotSchedule, FirstScreenshotOnePeriodAfterStartThenEveryPeriod) {
    answers.push_back(server_config(300));
    const auto deadlines = run(4);
    EXPECT_EQ(deadlines, (std::vector<std::chrono::seconds>{300s, 600s, 900s, 1200s}));
    EXPECT_EQ(stored_rows(), 3u);
    EXPECT_NE(logs.text().find("debug screenshot loop exited\n"), std::string::npos);
}

TEST_F(ScreenshotSchedule, TicksMissedDuringASlowCaptureAreSkipped) {
    answers.push_back(server_config(300));
    int grabs = 0;
    capturer.on_capture = [&] {
        if (++grabs == 1)
            clock.advance(650s);  // the first capture outlasts two periods
    };
    const auto deadlines = run(4);
    // Handled at 300 s, done at 950 s: 600 and 900 are gone, the next tick is at 1200 s.
    EXPECT_EQ(deadlines, (std::vector<std::chrono::seconds>{300s, 1200s, 1500s, 1800s}));
}

TEST_F(ScreenshotSchedule, ChangedIntervalTakesEffectFromTheRefetch) {
    answers.push_back(server_config(300));
    answers.push_back(server_config(120));  // answered at the sixth tick
    const auto deadlines = run(9);
    // Six ticks at 300 s; the sixth (1800 s) refetches 120 s, captures, and the timer restarts.
    EXPECT_EQ(deadlines, (std::vector<std::chrono::seconds>{300s, 600s, 900s, 1200s, 1500s, 1800s,
                                                            1920s, 2040s, 2160s}));
    EXPECT_EQ(stored_rows(), 8u);  // primary monitor only
}

TEST_F(ScreenshotSchedule, AnyServerIntervalGivesAtMostOneScreenshotAMinute) {
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t interval;
        std::size_t most_in_an_hour;
    } cases[] = {{0, 60},         {59, 60},          {60, 60},    {1u << 31, 0},
                 {9223372037, 0}, {u64_max >> 1, 0}, {u64_max, 0}};
    for (const auto& c : cases) {
        capturer.captured.clear();
        answers.assign(8, server_config(c.interval));
        auto loop = make_loop();
        run_screenshot_loop(loop, clock, quorvin::testing::jump_through(clock, 1h));
        EXPECT_EQ(capturer.captured.size(), c.most_in_an_hour) << c.interval;
        EXPECT_LE(fetches, 11) << c.interval;
        fetches = 0;
    }
}

TEST_F(ScreenshotSchedule, StopWhileWaitingEndsTheLoopWithoutAnotherTick) {
    answers.push_back(server_config(300));
    const auto deadlines = run(1);
    EXPECT_EQ(deadlines.size(), 1u);
    EXPECT_EQ(stored_rows(), 0u);
    EXPECT_TRUE(capturer.captured.empty());
    EXPECT_NE(logs.text().find("debug screenshot loop exited\n"), std::string::npos);
}

TEST(ScreenshotNotificationText, OneOrSeveral) {
    for (const auto& [count, body] : std::vector<std::pair<std::uint32_t, std::string>>{
             {0, "A screenshot has been synced with Quorvin."},
             {1, "A screenshot has been synced with Quorvin."},
             {2, "2 screenshots synced with Quorvin."},
             {3, "3 screenshots synced with Quorvin."}}) {
        const auto note = screenshot_notification(count);
        EXPECT_EQ(note.title, "Screenshot saved");
        EXPECT_EQ(note.body, body) << count;
    }
}

}  // namespace
}  // namespace quorvin::screenshot
