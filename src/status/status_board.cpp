#include "status/status_board.hpp"

namespace quorvin {

TrackerStatus StatusBoard::snapshot() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<std::string> StatusBoard::run_workspace() const {
    std::lock_guard lock(mutex_);
    return run_workspace_;
}

void StatusBoard::record_buffer(DbState state, std::uint32_t salvaged) {
    std::lock_guard lock(mutex_);
    status_.local_db_state = state;
    status_.local_db_salvaged = salvaged;
}

void StatusBoard::record_recovered(std::uint64_t seconds) {
    std::lock_guard lock(mutex_);
    status_.recovered_segments = 1;
    status_.recovered_seconds = seconds;
}

void StatusBoard::record_start(SystemTime at, std::string workspace) {
    std::lock_guard lock(mutex_);
    status_.running = true;
    status_.started_at = at;
    run_workspace_ = std::move(workspace);
}

void StatusBoard::record_stop() {
    std::lock_guard lock(mutex_);
    status_.running = false;
    status_.started_at.reset();
    run_workspace_.reset();
}

void StatusBoard::record_sample(Sample sample) {
    std::lock_guard lock(mutex_);
    status_.current_app = std::move(sample.app);
    status_.current_window = std::move(sample.window);
    status_.idle_seconds = sample.idle_seconds;
    status_.is_idle = sample.is_idle;
    status_.capture_gaps = sample.gaps;
}

void StatusBoard::record_away() {
    std::lock_guard lock(mutex_);
    status_.is_idle = true;
}

void StatusBoard::record_error(std::string text) {
    std::lock_guard lock(mutex_);
    status_.last_error = std::move(text);
}

void StatusBoard::add_blocked(std::uint32_t blocked) {
    if (blocked == 0)
        return;
    status_.blocked_count += blocked;
    status_.blocked_reason = std::string(blocked_segments_summary);
}

void StatusBoard::record_segment_pass(const SegmentPass& pass, SystemTime now) {
    std::lock_guard lock(mutex_);
    status_.last_sync_uploaded = pass.uploaded;
    status_.last_sync_failed = pass.failed_attempts;
    status_.pending_count = pass.pending;
    if (!pass.failure_state && pass.uploaded + pass.blocked > 0)
        status_.last_sync_at = now;
    add_blocked(pass.blocked);
    if (pass.failure_state) {
        status_.sync_state = *pass.failure_state;
    } else if (pass.failed_attempts > 0) {
        status_.sync_state = SyncState::retrying;
    } else {
        status_.sync_state = pass.pending > 0 ? SyncState::pending : SyncState::synced;
    }
}

void StatusBoard::record_failed_pass(const std::string& error_chain) {
    std::lock_guard lock(mutex_);
    status_.last_error = "sync: " + error_chain;
    status_.sync_state = SyncState::retrying;
}

void StatusBoard::record_sync_state(SyncState state) {
    std::lock_guard lock(mutex_);
    status_.sync_state = state;
}

void StatusBoard::record_spool(const SpoolCounts& counts) {
    std::lock_guard lock(mutex_);
    status_.spool = counts;
}

void StatusBoard::record_moved_segments(std::uint32_t uploaded, std::uint32_t blocked,
                                        SystemTime now) {
    std::lock_guard lock(mutex_);
    if (uploaded > 0) {
        status_.last_sync_at = now;
        status_.last_sync_uploaded = uploaded;
    }
    add_blocked(blocked);
}

void StatusBoard::record_cycle_end(const std::optional<SpoolCounts>& counts, SyncState state) {
    std::lock_guard lock(mutex_);
    if (counts) {
        status_.spool = *counts;
        status_.pending_count = counts->segments;
    }
    status_.sync_state = state;
}

}  // namespace quorvin
