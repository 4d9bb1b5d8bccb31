#include "tracker/tracking_run.hpp"

#include <memory>

#include "tracker/tracker.hpp"

namespace quorvin {

TrackerState::TrackerState() = default;
TrackerState::~TrackerState() = default;

TrackingRun::TrackingRun(Tracker& tracker, const TrackerServices& services, Plan plan)
    : sync_period_(plan.sync_period) {
    const auto capture_period = plan.capture.period;
    // Read before the capture thread takes the plan's capture part.
    const std::string workspace = plan.capture.workspace_id;
    capture_ =
        std::jthread([this, &tracker, &services, capture_period, config = std::move(plan.capture),
                      sampler = services.sampler, starter = services.listener_starter] {
            CaptureLoop loop(tracker, config, *sampler, *starter, *services.clock);
            run_capture_loop(loop, *services.clock, stop_, capture_period);
        });

    if (services.screenshot_loop) {
        screenshots_ = std::jthread(
            [this, &tracker, &services, settings = std::move(plan.settings), workspace] {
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
                    *services.clock,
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
    for (std::jthread* loop : {&capture_, &screenshots_}) {
        if (loop->joinable())
            loop->join();
    }
}

}  // namespace quorvin
