#pragma once

#include <functional>
#include <optional>

#include "status/status_board.hpp"
#include "sync/connectivity.hpp"
#include "sync/drain_result.hpp"
#include "sync/sync_deps.hpp"

namespace quorvin {

// The loops' connectivity probe; unknown when none is installed.
ConnectivityAnswer check_connectivity(const SyncDeps& deps);

using ConnectivityCheck = std::function<ConnectivityAnswer()>;

// The sync state of a failure that stopped a drain: 401 authIssue, 5xx serverUnavailable,
// any other status retrying; a transport failure asks `check` and is offline only when it
// says so; anything else retrying.
SyncState classify_failure(DrainFailure failure, std::optional<int> http_status,
                           const ConnectivityCheck& check);

// A segment drain's outcome as the status reports it.
SegmentPass segment_pass(const SegmentDrainResult& result, std::optional<SyncState> failure_state);

}  // namespace quorvin
