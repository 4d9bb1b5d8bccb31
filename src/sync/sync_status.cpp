#include "sync/sync_status.hpp"

namespace quorvin {

ConnectivityAnswer check_connectivity(const SyncDeps& deps) {
    return deps.connectivity ? deps.connectivity->check() : ConnectivityAnswer::unknown;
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

SegmentPass segment_pass(const SegmentDrainResult& result, std::optional<SyncState> failure_state) {
    return SegmentPass{
        .uploaded = result.uploaded,
        .failed_attempts = result.failed_attempts,
        .pending = result.pending,
        .blocked = result.blocked,
        .failure_state = failure_state,
    };
}

}  // namespace quorvin
