#include "tracker/tracking_run.hpp"

#include <memory>

#include "sync/run_sync_loop.hpp"
#include "tracker/tracker.hpp"

namespace quorvin {

TrackerState::TrackerState() = default;
TrackerState::~TrackerState() = default;

TrackingRun::TrackingRun(Tracker& tracker, const TrackerServices& services, Plan plan)
    : sync_period_(plan.sync_period) {
    const auto capture_period = plan.capture.period;
    const auto policy = plan.capture.policy;
    capture_ =
        std::jthread([this, &tracker, &services, capture_period, config = std::move(plan.capture),
                      sampler = services.sampler, starter = services.listener_starter] {
            CaptureLoop loop(tracker, config, *sampler, *starter, *services.clock);
            run_capture_loop(loop, stop_, capture_period);
        });

    SyncDeps sync_deps = services.sync;
    sync_deps.screenshots_uploaded = [&notices = tracker.screenshot_notices](std::uint32_t n) {
        notices.announce(n);
    };
    sync_ =
        std::jthread([this, &tracker, context = plan.sync, policy, deps = std::move(sync_deps)] {
            RunSyncLoop loop(tracker.sync_targets(), context, policy, deps);
            run_sync_loop(loop, stop_, sync_period_);
        });

    if (services.screenshot_loop) {
        screenshots_ = std::jthread([this, &tracker, &services, settings = std::move(plan.settings),
                                     workspace = plan.sync.workspace_id] {
            const screenshot::ScreenshotLoopContext context{
                tracker.buffer,
                workspace,
                settings,
                [&services] {
                    return load_credentials({services.load_settings, services.load_token});
                },
                tracker.desktop_tracking,
                tracker.screenshot_notices.enabled,
                services.desktop,
            };
            services.screenshot_loop(context, stop_);
        });
    }
}

TrackingRun::~TrackingRun() {
    request_stop();
    end();
}

void TrackingRun::request_stop() {
    stop_.request_stop();
}

void TrackingRun::end() {
    for (std::jthread* loop : {&capture_, &sync_, &screenshots_}) {
        if (loop->joinable())
            loop->join();
    }
}

}  // namespace quorvin
