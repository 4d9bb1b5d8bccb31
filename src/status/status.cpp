#include "status/status.hpp"

namespace quorvin {

std::string_view sync_state_name(SyncState state) {
    switch (state) {
        case SyncState::idle:
            return "idle";
        case SyncState::synced:
            return "synced";
        case SyncState::pending:
            return "pending";
        case SyncState::offline:
            return "offline";
        case SyncState::retrying:
            return "retrying";
        case SyncState::server_unavailable:
            return "serverUnavailable";
        case SyncState::auth_issue:
            return "authIssue";
    }
    return "idle";
}

Json spool_counts_to_json(const SpoolCounts& counts) {
    Json object = Json::object();
    object["segments"] = counts.segments;
    object["blocked"] = counts.blocked;
    object["screenshots"] = counts.screenshots;
    object["app_usage"] = counts.app_usage;
    return object;
}

Json status_to_json(const TrackerStatus& s) {
    auto time_or_null = [](const std::optional<SystemTime>& value) {
        return value ? Json(format_rfc3339_z(*value)) : Json(nullptr);
    };
    Json object = Json::object();
    object["running"] = s.running;
    object["started_at"] = time_or_null(s.started_at);
    object["current_app"] = json_or_null(s.current_app);
    object["current_window"] = json_or_null(s.current_window);
    object["idle_seconds"] = s.idle_seconds;
    object["is_idle"] = s.is_idle;
    object["pending_count"] = s.pending_count;
    object["last_sync_at"] = time_or_null(s.last_sync_at);
    object["last_sync_uploaded"] = s.last_sync_uploaded;
    object["last_sync_failed"] = s.last_sync_failed;
    object["blocked_count"] = s.blocked_count;
    object["blocked_reason"] = json_or_null(s.blocked_reason);
    object["last_error"] = json_or_null(s.last_error);
    object["sync_state"] = sync_state_name(s.sync_state);
    object["spool"] = spool_counts_to_json(s.spool);
    object["recovered_segments"] = s.recovered_segments;
    object["recovered_seconds"] = s.recovered_seconds;
    object["local_db_state"] = db_state_name(s.local_db_state);
    object["local_db_salvaged"] = s.local_db_salvaged;
    if (!s.capture_gaps.none())
        object["capture_unavailable"] = activity::gap_names(s.capture_gaps);
    return object;
}

}  // namespace quorvin
