#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/time.hpp"
#include "sync/connectivity.hpp"
#include "sync/drain_result.hpp"
#include "tracker/status.hpp"

namespace quorvin {

class Tracker;
struct TrackerState;

// The status's summary once segments were refused for good.
inline constexpr std::string_view blocked_segments_summary =
    "Des entrées ont été refusées par le serveur (projet archivé, semaine soumise…). Elles "
    "sont conservées et seront retentées au prochain lancement.";

// The tracker's connectivity probe; unknown when none is installed.
ConnectivityAnswer check_connectivity(const Tracker& tracker);

using ConnectivityCheck = std::function<ConnectivityAnswer()>;

// The sync state of a failure that stopped a drain: 401 authIssue, 5xx serverUnavailable,
// any other status retrying; a transport failure asks `check` and is offline only when it
// says so; anything else retrying.
SyncState classify_failure(DrainFailure failure, std::optional<int> http_status,
                           const ConnectivityCheck& check);

// Writes a segment pass that did not fail as a whole into the status: last uploaded and
// failed, pending, blocked count and reason, last_sync_at when the pass was not stopped by a
// failure and moved at least one segment, and the state (`failure_state` when one stopped it).
void record_segment_pass(TrackerState& state, const SegmentDrainResult& result,
                         std::optional<SyncState> failure_state, SystemTime now);

// A pass that failed as a whole: last_error "sync: {}" and the state retrying.
void record_failed_pass(TrackerState& state, const Error& error);

// Adds refused segments to the status.
void record_blocked(TrackerState& state, std::uint32_t blocked);

}  // namespace quorvin
