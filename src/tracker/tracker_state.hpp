#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "activity_capture/input_counters.hpp"
#include "activity_capture/input_listener.hpp"
#include "api/api_context.hpp"
#include "core/stop_signal.hpp"
#include "tracker/app_usage.hpp"
#include "tracker/segments.hpp"
#include "tracker/status.hpp"

namespace quorvin {

// The tracker's mutable state, reached only through Tracker::state's lock. It is the status
// record (its members read as state->running, state->pending_count, ...) plus the data of the
// tracking run that the status does not show.
struct TrackerState : TrackerStatus {
    // Workspace of the current run; known from a successful start.
    std::optional<std::string> workspace_id;

    Assignment assignment;
    // What the run's sync loop and the final flush reach the server with; taken out by the stop.
    std::optional<SyncContext> sync_context;
    std::optional<OpenSegment> open_segment;

    // The run's three loops; the stop waits for them in this order.
    std::thread capture_task;
    std::thread sync_task;
    std::thread screenshot_task;
    // Made fresh at every start; every loop of the run watches it.
    std::shared_ptr<StopSignal> stop_signal;
    // The run's usage policy, refreshed by the sync loop; dropped at stop.
    std::shared_ptr<PolicyCell> policy_cell;

    // The input listener is started at most once per process and keeps its counters, so a
    // later run reuses them.
    activity::ListenerState listener_state = activity::ListenerState::never_started;
    activity::InputCounter keystrokes;
    activity::InputCounter mouse_events;

    // The desktop session as logind and the screen saver report it; kept across runs. Either
    // one makes every sample idle.
    bool asleep = false;
    bool locked = false;
    bool away() const { return asleep || locked; }

    const TrackerStatus& status() const { return *this; }
};

}  // namespace quorvin
