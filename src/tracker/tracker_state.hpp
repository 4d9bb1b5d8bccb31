#pragma once

#include <memory>
#include <optional>
#include <string>

#include "activity_capture/input_counters.hpp"
#include "activity_capture/input_listener.hpp"
#include "api/api_context.hpp"
#include "tracker_model/app_usage.hpp"
#include "tracker_model/segments.hpp"

namespace quorvin {

class TrackingRun;

// The tracker's mutable state, reached only through Tracker::state's lock: the tracking run
// and what outlives it. The status the pages see is the board's (Tracker::status).
struct TrackerState {
    TrackerState();
    ~TrackerState();  // where TrackingRun is complete

    bool running = false;
    // Workspace of the current run; known from a successful start.
    std::optional<std::string> workspace_id;

    Assignment assignment;
    // What the run's sync loop and the final flush reach the server with; taken out by the stop.
    std::optional<SyncContext> sync_context;
    std::optional<OpenSegment> open_segment;

    // The run's loops; taken out and waited for by the stop.
    std::unique_ptr<TrackingRun> run;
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
};

}  // namespace quorvin
