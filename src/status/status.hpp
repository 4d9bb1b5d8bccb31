#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "activity_capture/capture_sources.hpp"
#include "core/json.hpp"
#include "core/time.hpp"
#include "local_db/db_state.hpp"
#include "local_db/spool_counts.hpp"

namespace quorvin {

// Outcome of the last upload pass.
enum class SyncState {
    idle,                // no pass has reported yet
    synced,              // nothing pending, nothing failed
    pending,             // segments remain queued, nothing failed
    offline,             // the server could not be reached
    retrying,            // the pass had failures or failed as a whole
    server_unavailable,  // reached, but not available
    auth_issue,          // credentials refused: the agent has to be paired again
};

// "idle", "synced", "pending", "offline", "retrying", "serverUnavailable", "authIssue".
std::string_view sync_state_name(SyncState state);

// What the front-end learns about the tracker: the record the status board (StatusBoard) owns
// at run time, its members in wire order.
struct TrackerStatus {
    bool running = false;
    std::optional<SystemTime> started_at;
    std::optional<std::string> current_app;
    std::optional<std::string> current_window;
    std::uint64_t idle_seconds = 0;
    bool is_idle = false;
    std::uint32_t pending_count = 0;
    std::optional<SystemTime> last_sync_at;
    std::uint32_t last_sync_uploaded = 0;
    std::uint32_t last_sync_failed = 0;
    std::uint32_t blocked_count = 0;
    std::optional<std::string> blocked_reason;
    std::optional<std::string> last_error;
    SyncState sync_state = SyncState::idle;
    SpoolCounts spool;
    std::uint32_t recovered_segments = 0;  // 0 or 1, set once at start-up
    std::uint64_t recovered_seconds = 0;   // set once at start-up
    DbState local_db_state = DbState::healthy;
    std::uint32_t local_db_salvaged = 0;
    // The needs the desktop session gives no working source for, written by the capture loop.
    // On the wire, only when one is missing: `capture_unavailable`, the list of "window",
    // "idle", "input", "screenshots" in that order. "window" also when only X programs are
    // seen (XWayland).
    activity::CaptureGaps capture_gaps;

    bool operator==(const TrackerStatus&) const = default;
};

// {"segments", "blocked", "screenshots", "app_usage"}.
Json spool_counts_to_json(const SpoolCounts& counts);

// The 19-member wire object (20 with `capture_unavailable`); timestamps as RFC 3339 UTC with "Z"
// and 0, 3, 6 or 9 fraction digits, absent texts and times as null.
Json status_to_json(const TrackerStatus& status);

}  // namespace quorvin
