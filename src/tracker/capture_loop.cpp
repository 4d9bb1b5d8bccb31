#include "tracker/capture_loop.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "core/schedule.hpp"
#include "core/uuid.hpp"
#include "tracker/tracker.hpp"

namespace quorvin {

NewSegment segment_row(const ClosedSegment& segment, const std::string& workspace,
                       const Assignment& assignment) {
    return NewSegment{
        .workspace_id = workspace,
        .started_at = unix_seconds(segment.started_at),
        .ended_at = unix_seconds(segment.ended_at),
        .app_name = segment.app_name,
        .window_title = segment.window_title,
        .duration_seconds = segment.duration_seconds,
        .project_id = assignment.project_id,
        .task_id = assignment.task_id,
        .description = assignment.description,
        .billable = assignment.billable,
    };
}

CaptureLoop::CaptureLoop(Tracker& tracker, CaptureLoopConfig config,
                         activity::ActivitySampler& sampler,
                         activity::InputListenerStarter& listener_starter, const Clock& clock)
    : tracker_(tracker),
      config_(std::move(config)),
      sampler_(sampler),
      listener_starter_(listener_starter),
      clock_(clock) {}

void CaptureLoop::begin() {
    last_checkpoint_ = clock_.steady_now();
}

void CaptureLoop::tick() {
    const AppUsagePolicy policy = config_.policy ? config_.policy->get() : AppUsagePolicy{};
    // Sampling waits on the X server: done before the tracker lock is taken.
    ActivitySample sample = sampler_.sample_activity(config_.idle_threshold_seconds,
                                                     policy.enabled && policy.collect_domains);

    auto state = tracker_.state.lock();
    // The stop took effect while this tick waited: it owns the segments now.
    if (!state->running)
        return;
    // Asleep or locked, nobody works, whatever the X idle counter says.
    if (state->away())
        sample.is_idle = true;

    // Without an input source the counts would read 0 and every tick inactive: the idle rule
    // judges activity instead.
    const activity::CaptureGaps gaps = sampler_.capture_gaps();
    const bool input_allowed = policy.enabled && policy.collect_input_activity && !gaps.input;
    if (input_allowed) {
        activity::ensure_input_listener(state->listener_state, listener_starter_, state->keystrokes,
                                        state->mouse_events);
    }
    // Taken every tick, so counts of a tick that does not use them never pile up.
    TickActivity activity{
        .active = false,
        .keys = state->keystrokes ? activity::take_count(state->keystrokes) : 0,
        .mouse = state->mouse_events ? activity::take_count(state->mouse_events) : 0,
    };
    if (input_allowed && state->listener_state == activity::ListenerState::started) {
        activity.active = activity.keys + activity.mouse > 0;
    } else {
        activity = {
            .active = sample.idle_seconds <= static_cast<std::uint64_t>(config_.period.count()),
            .keys = 0,
            .mouse = 0};
    }

    tracker_.status.record_sample({.app = sample.app_name,
                                   .window = sample.window_title,
                                   .idle_seconds = sample.idle_seconds,
                                   .is_idle = sample.is_idle,
                                   .gaps = gaps});

    if (const auto closed =
            update_segments(state->open_segment, sample, activity,
                            max_sample_gap(config_.idle_threshold_seconds, config_.period))) {
        queue_closed_segment(tracker_, config_.workspace_id, config_.assignment, *closed, policy,
                             QueuedBy::capture_tick);
    }
    maybe_write_checkpoint(*state);
}

bool queue_closed_segment(Tracker& tracker, const std::string& workspace,
                          const Assignment& assignment, const ClosedSegment& segment,
                          const std::optional<AppUsagePolicy>& policy, QueuedBy by) {
    auto& log = log::get(log::tracker);
    auto buffer = tracker.buffer.lock();
    const auto queued = buffer->enqueue_segment(segment_row(segment, workspace, assignment));
    if (queued) {
        log.debug("segment closed: {} for {}s",
                  segment_label(segment.app_name, segment.window_title), segment.duration_seconds);
    } else if (by == QueuedBy::capture_tick) {
        log.error("buffer enqueue failed: {}", queued.error().message());
        tracker.status.record_error("buffer: " + queued.error().message());
    } else {
        log.warn("final segment enqueue failed, checkpoint kept for next launch: {}",
                 queued.error().message());
    }
    if (!policy)
        return queued.has_value();
    if (auto usage = filter_app_usage(segment, *policy)) {
        const auto recorded =
            queue_app_usage(*buffer, workspace, assignment, segment, std::move(*usage));
        if (!recorded && by == QueuedBy::capture_tick) {
            log.warn("app usage enqueue failed: {}", recorded.error().message());
        } else if (!recorded) {
            log.warn("app usage enqueue on stop failed: {}", recorded.error().message());
        }
    }
    return queued.has_value();
}

void CaptureLoop::maybe_write_checkpoint(const TrackerState& state) {
    if (!state.open_segment || !state.running)
        return;
    const SteadyTime now = clock_.steady_now();
    if (now - last_checkpoint_ < checkpoint_interval)
        return;
    const OpenSegment& open = *state.open_segment;
    const std::int64_t duration =
        std::max<std::int64_t>(0, whole_seconds_between(open.started_at, open.last_seen_at));
    if (duration < shortest_kept_segment_seconds)
        return;

    auto& log = log::get(log::tracker);
    auto buffer = tracker_.buffer.lock();
    const std::int64_t started_at = unix_seconds(open.started_at);
    const auto existing = buffer->find_checkpoint_id(config_.workspace_id, started_at);
    if (!existing) {
        log.warn("checkpoint write failed: {}", existing.error().message());
        return;
    }
    const auto written = buffer->write_checkpoint(SegmentCheckpoint{
        .id = existing->value_or(new_uuid_v4()),
        .workspace_id = config_.workspace_id,
        .project_id = config_.assignment.project_id,
        .task_id = config_.assignment.task_id,
        .description = config_.assignment.description,
        .billable = config_.assignment.billable,
        .started_at = started_at,
        .ended_at = unix_seconds(open.last_seen_at),
        .app_name = open.app_name,
        .window_title = open.window_title,
        .duration_seconds = duration,
    });
    if (written) {
        last_checkpoint_ = now;
    } else {
        log.warn("checkpoint write failed: {}", written.error().message());
    }
}

void run_capture_loop(CaptureLoop& loop, const Clock& clock, const StopSignal& stop,
                      std::chrono::seconds period) {
    loop.begin();
    run_periodic(clock, period, wait_on(clock, stop), [&] { loop.tick(); });
    log::get(log::tracker).debug("capture loop exited");
}

}  // namespace quorvin
