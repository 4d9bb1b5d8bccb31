#include "tracker/session_events.hpp"

#include "core/log.hpp"
#include "tracker/capture_loop.hpp"
#include "tracker/tracker.hpp"

namespace quorvin {

std::string_view session_event_name(SessionEvent event) {
    switch (event) {
        case SessionEvent::sleeping:
            return "sleeping";
        case SessionEvent::resumed:
            return "resumed";
        case SessionEvent::locked:
            return "locked";
        case SessionEvent::unlocked:
            return "unlocked";
    }
    return "unknown";
}

void apply_session_event(Tracker& tracker, SessionEvent event, const Clock& clock) {
    auto& log = log::get(log::tracker);
    auto state = tracker.state.lock();
    const bool was_away = state->away();
    bool& flag = event == SessionEvent::sleeping || event == SessionEvent::resumed ? state->asleep
                                                                                   : state->locked;
    const bool raised = event == SessionEvent::sleeping || event == SessionEvent::locked;
    if (flag == raised)
        return;  // said twice
    flag = raised;
    log.info("session {}", session_event_name(event));
    if (was_away || !state->away())
        return;
    tracker.status.record_away();
    if (!state->running || !state->workspace_id)
        return;
    // Queued now rather than at the next tick: a suspended machine may never tick again, and the
    // queued row replaces the checkpoint in the same transaction.
    const auto closed = close_segment(state->open_segment, clock.now());
    if (!closed)
        return;
    const AppUsagePolicy policy = state->policy_cell ? state->policy_cell->get() : AppUsagePolicy{};
    const std::string workspace = *state->workspace_id;
    const Assignment assignment = state->assignment;
    queue_closed_segment(tracker, workspace, assignment, *closed, policy, QueuedBy::capture_tick);
}

}  // namespace quorvin
