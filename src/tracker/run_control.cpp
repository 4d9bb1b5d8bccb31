#include "tracker/run_control.hpp"

#include <algorithm>
#include <future>

#include "core/log.hpp"
#include "core/period.hpp"
#include "core/text.hpp"
#include "tracker/capture_loop.hpp"
#include "tracker/tracker.hpp"
#include "tracker/tracking_run.hpp"

namespace quorvin {
namespace {

// The text when it holds anything besides white space, unchanged; otherwise nothing.
std::optional<std::string> unless_blank(const std::optional<std::string>& value) {
    if (!value || text::trim(*value).empty())
        return std::nullopt;
    return value;
}

Assignment assignment_from(const AgentSettings& settings) {
    std::optional<std::string> project;
    if (settings.default_project_id)
        project = std::string(text::trim(*settings.default_project_id));
    return Assignment{
        .project_id = std::move(project),
        .task_id = settings.default_task_id,
        .description = settings.default_description,
        .billable = settings.default_billable,
    };
}

}  // namespace

std::chrono::seconds capture_period(const AgentSettings& settings) {
    return bounded_period(settings.capture_interval_seconds, min_capture_period);
}

std::chrono::seconds sync_period(const AgentSettings& settings) {
    return bounded_period(settings.sync_interval_seconds, min_sync_period);
}

Result<bool> start_tracking(Tracker& tracker, const TrackerServices& services) {
    auto settings = services.load_settings();
    if (!settings)
        return fail(settings.error());
    auto token = services.load_token();
    if (!token)
        return fail(token.error());
    if (!*token)
        return fail("no token configured — set one in Settings first");
    if (!settings->workspace_id)
        return fail("workspace_id not configured — pair the agent first");
    if (!unless_blank(settings->default_project_id)) {
        return fail("no project selected — choose a project before tracking");
    }

    {
        auto state = tracker.state.lock();
        if (state->running)
            return false;

        const std::string workspace = *settings->workspace_id;
        state->workspace_id = workspace;
        tracker.desktop_tracking = true;
        state->policy_cell = std::make_shared<PolicyCell>();
        if (state->listener_state == activity::ListenerState::never_started) {
            state->keystrokes = activity::make_input_counter();
            state->mouse_events = activity::make_input_counter();
        }
        state->assignment = assignment_from(*settings);

        SyncContext sync;
        sync.base_url = settings->api_base_url;
        sync.workspace_id = workspace;
        sync.bearer_token = std::move(**token);
        sync.default_project_id = state->assignment.project_id;
        state->sync_context = sync;
        state->run = std::make_unique<TrackingRun>(
            tracker, services,
            TrackingRun::Plan{
                .capture = {.workspace_id = workspace,
                            .assignment = state->assignment,
                            .period = capture_period(*settings),
                            .idle_threshold_seconds = settings->idle_threshold_seconds,
                            .policy = state->policy_cell},
                .sync_period = sync_period(*settings),
                .settings = *settings,
            });
        // Posted under the run's lock, so that the uploader sees starts and stops in order.
        services.uploader->begin_run(
            RunPace{std::move(sync), sync_period(*settings), state->policy_cell});

        state->running = true;
        tracker.status.record_start(services.clock->now(), workspace);
        log::get(log::tracker).info("tracker started for workspace {}", workspace);
    }
    if (services.notify_tracking_change)
        services.notify_tracking_change(true);
    return true;
}

bool stop_tracking(Tracker& tracker, const TrackerServices& services,
                   StopAnnouncement announcement) {
    auto& log = log::get(log::tracker);
    std::unique_ptr<TrackingRun> run;
    std::future<void> final_pass;
    {
        auto state = tracker.state.lock();
        if (!state->running)
            return false;
        tracker.desktop_tracking = false;
        if (state->run)
            state->run->request_stop();
        state->running = false;
        tracker.status.record_stop();

        const auto closed = close_segment(state->open_segment, services.clock->now());
        bool final_enqueue_failed = false;
        if (closed && state->workspace_id) {
            const std::optional<AppUsagePolicy> policy =
                state->policy_cell ? std::optional(state->policy_cell->get()) : std::nullopt;
            final_enqueue_failed = !queue_closed_segment(
                tracker, *state->workspace_id, state->assignment, *closed, policy, QueuedBy::stop);
        }
        state->policy_cell.reset();
        if (!final_enqueue_failed) {
            const auto cleared = tracker.buffer.lock()->clear_checkpoint();
            if (!cleared) {
                log.warn("could not clear the segment checkpoint on stop: {}",
                         cleared.error().message());
            }
        }
        // The uploader takes its pace back and runs the final pass on its own thread, after
        // the last segment was queued; posted under the run's lock, so a start that follows
        // is seen after it.
        final_pass = services.uploader->end_run(std::move(state->sync_context));
        state->sync_context.reset();
        run = std::move(state->run);
        state->workspace_id.reset();
    }
    // The loops need the tracker lock to finish their tick, so they are awaited without it.
    if (run)
        run->end();
    final_pass.wait();

    log.info("tracker stopped");
    if (announcement == StopAnnouncement::announce && services.notify_tracking_change) {
        services.notify_tracking_change(false);
    }
    return true;
}

Result<Json> cmd_start(Tracker& tracker, const TrackerServices& services) {
    const auto started = start_tracking(tracker, services);
    if (!started)
        return fail(started.error());
    return Json(nullptr);
}

Result<Json> cmd_stop(Tracker& tracker, const TrackerServices& services) {
    stop_tracking(tracker, services, StopAnnouncement::announce);
    return Json(nullptr);
}

Result<Json> cmd_set_assignment(const SettingsStore& store, const AssignmentArgs& args) {
    const auto saved = store.update([&](AgentSettings& settings) -> Status {
        settings.default_project_id = unless_blank(args.project_id);
        settings.default_task_id =
            settings.default_project_id ? unless_blank(args.task_id) : std::nullopt;
        settings.default_description = unless_blank(args.description);
        if (args.billable)
            settings.default_billable = *args.billable;
        return {};
    });
    if (!saved)
        return fail(saved.error());
    return Json(nullptr);
}

}  // namespace quorvin
