#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "activity_capture/activity_sampler.hpp"
#include "core/guarded.hpp"
#include "core/schedule.hpp"
#include "core/time.hpp"
#include "local_db/local_buffer.hpp"
#include "screenshot/agent_config.hpp"
#include "screenshot/screen_capturer.hpp"
#include "settings/settings.hpp"

namespace quorvin::screenshot {

// Shortest period between two screenshots.
inline constexpr std::uint64_t min_interval_seconds = 60;
// Every sixth tick asks the server for the policy again before it is handled.
inline constexpr std::uint32_t refetch_after_ticks = 5;
// The active-window sample of the exclusion check counts idle from 5 minutes (unused here).
inline constexpr std::uint64_t exclusion_idle_threshold = 300;

// The policy a run's screenshot loop follows.
struct ScreenshotPolicy {
    bool enabled = false;
    std::uint64_t interval_seconds = min_interval_seconds;  // never below 60
    bool all_monitors = true;
    bool only_while_timer_running = true;
    std::uint8_t jpeg_quality = 70;
    bool blur = false;
    std::vector<std::string> excluded_apps;

    bool operator==(const ScreenshotPolicy&) const = default;
};

// The user's local screenshot settings: no blur, no exclusions.
ScreenshotPolicy policy_from_settings(const AgentSettings& settings);
// The workspace's policy from the server.
ScreenshotPolicy policy_from_config(const AgentScreenshotConfig& config);

// True when an entry of `excluded_apps` (trimmed, lower-cased, not empty) is part of the
// lower-cased application name or window title.
bool is_excluded(const std::vector<std::string>& excluded_apps,
                 const std::optional<std::string>& app_name,
                 const std::optional<std::string>& window_title);

// What a loop works with. Everything is borrowed and must outlive the loop.
struct ScreenshotLoopDeps {
    ScreenCapturer& capturer;
    activity::ActivitySampler& sampler;
    // One GET /screenshots/agent-config.
    std::function<Result<AgentScreenshotConfig>()> fetch_config;
    Guarded<LocalBuffer>& buffer;
    const Clock& clock;
    // Set by the tracker while a run is on; only read here.
    const std::atomic<bool>& desktop_tracking;
    // Whether uploaded screenshots are announced; only written here.
    std::atomic<bool>& screenshot_notifications;
};

// The decisions of one tracking run's screenshot loop, without its timer: start() once, then
// tick() whenever the timer fires. The scheduler (run_screenshot_loop) owns the timing.
class ScreenshotLoop {
  public:
    enum class TickResult {
        skipped_disabled,
        skipped_not_tracking,
        skipped_excluded,
        capture_failed,
        captured,
    };
    struct TickOutcome {
        TickResult result;
        // Set when a refetch changed the interval: the timer restarts from this instant with
        // the new period (its immediate first tick is this one).
        std::optional<SteadyTime> timer_restarted_at;
    };

    ScreenshotLoop(ScreenshotLoopDeps deps, std::string workspace_id,
                   const AgentSettings& settings);

    // The local policy, then one fetch of the server's policy (logged either way).
    void start();
    // Refetches every sixth tick, then skips or captures and stores.
    TickOutcome tick();

    const ScreenshotPolicy& policy() const { return policy_; }
    // The timer's period.
    std::chrono::seconds period() const { return period_; }

  private:
    bool refetch();
    void apply(const AgentScreenshotConfig& config);
    bool excluded();

    ScreenshotLoopDeps deps_;
    std::string workspace_id_;
    ScreenshotPolicy policy_;
    std::chrono::seconds period_;
    std::uint32_t tick_count_ = 0;
};

// The loop's timer around start() and tick(): the first tick comes one period after start();
// ticks missed while a tick was handled are skipped, not made up; a changed interval restarts
// the timer. Returns when `wait` reports the stop ("screenshot loop exited").
void run_screenshot_loop(ScreenshotLoop& loop, const Clock& clock, const WaitUntil& wait);

}  // namespace quorvin::screenshot
