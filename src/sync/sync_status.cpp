#include "sync/sync_status.hpp"

#include "tracker/tracker.hpp"

namespace quorvin {

ConnectivityAnswer check_connectivity(const Tracker& tracker) {
    const auto probe = tracker.connectivity;
    return probe ? probe->check() : ConnectivityAnswer::unknown;
}

SyncState classify_failure(DrainFailure failure, std::optional<int> http_status,
                           const ConnectivityCheck& check) {
    switch (failure) {
        case DrainFailure::refused_by_status:
            if (http_status == 401)
                return SyncState::auth_issue;
            if (http_status && *http_status >= 500 && *http_status <= 599)
                return SyncState::server_unavailable;
            return SyncState::retrying;
        case DrainFailure::connection_failed:
        case DrainFailure::timed_out:
            return check() == ConnectivityAnswer::offline ? SyncState::offline
                                                          : SyncState::retrying;
        case DrainFailure::none:
            break;
    }
    return SyncState::retrying;
}

void record_blocked(TrackerState& state, std::uint32_t blocked) {
    if (blocked == 0)
        return;
    state.blocked_count += blocked;
    state.blocked_reason = std::string(blocked_segments_summary);
}

void record_segment_pass(TrackerState& state, const SegmentDrainResult& result,
                         std::optional<SyncState> failure_state, SystemTime now) {
    state.last_sync_uploaded = result.uploaded;
    state.last_sync_failed = result.failed_attempts;
    state.pending_count = result.pending;
    if (!failure_state && result.uploaded + result.blocked > 0)
        state.last_sync_at = now;
    record_blocked(state, result.blocked);
    if (failure_state) {
        state.sync_state = *failure_state;
    } else if (result.failed_attempts > 0) {
        state.sync_state = SyncState::retrying;
    } else {
        state.sync_state = result.pending > 0 ? SyncState::pending : SyncState::synced;
    }
}

void record_failed_pass(TrackerState& state, const Error& error) {
    state.last_error = "sync: " + error.chain();
    state.sync_state = SyncState::retrying;
}

}  // namespace quorvin
