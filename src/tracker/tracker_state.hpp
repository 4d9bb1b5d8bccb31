#pragma once

#include <optional>
#include <string>

#include "tracker/status.hpp"

namespace quorvin {

// The tracker's mutable state, reached only through Tracker::state's lock. It is the status
// record (its members read as state->running, state->pending_count, ...) plus the data of the
// tracking run that the status does not show.
struct TrackerState : TrackerStatus {
    // Workspace of the current run; known from a successful start.
    std::optional<std::string> workspace_id;

    // The run's assignment, sync context, open segment, task handles, stop signal, input
    // counters and usage-policy cell join here.

    const TrackerStatus& status() const { return *this; }
};

}  // namespace quorvin
