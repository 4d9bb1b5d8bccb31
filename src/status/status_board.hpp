#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/time.hpp"
#include "status/status.hpp"

namespace quorvin {

// The status's summary once segments were refused for good.
inline constexpr std::string_view blocked_segments_summary =
    "Des entrées ont été refusées par le serveur (projet archivé, semaine soumise…). Elles "
    "sont conservées et seront retentées au prochain lancement.";

// What one segment upload pass reports.
struct SegmentPass {
    std::uint32_t uploaded = 0;
    std::uint32_t failed_attempts = 0;
    std::uint32_t pending = 0;
    std::uint32_t blocked = 0;
    // Set when a failure stopped the pass.
    std::optional<SyncState> failure_state;
};

// The status record behind its own lock. Every thread writes it only through the writers
// below, each one change the status knows how to show; readers take a snapshot. The lock is a
// leaf: nothing else is locked while it is held, so any thread may write whatever it holds.
class StatusBoard {
  public:
    TrackerStatus snapshot() const;
    // The workspace of the run on, if any.
    std::optional<std::string> run_workspace() const;

    // Start-up: the opened buffer, and a segment recovered from the last session.
    void record_buffer(DbState state, std::uint32_t salvaged);
    void record_recovered(std::uint64_t seconds);

    // The run: started at `at` for `workspace`, and its end.
    void record_start(SystemTime at, std::string workspace);
    void record_stop();

    // The capture: one sample of the desktop, a moment nobody is there (asleep or locked), a
    // local failure worth showing.
    struct Sample {
        std::optional<std::string> app;
        std::optional<std::string> window;
        std::uint64_t idle_seconds = 0;
        bool is_idle = false;
        activity::CaptureGaps gaps;
    };
    void record_sample(Sample sample);
    void record_away();
    void record_error(std::string text);

    // The sync. A segment pass that did not fail as a whole: last uploaded and failed, pending,
    // blocked, last_sync_at when no failure stopped it and it moved a segment, and the state.
    void record_segment_pass(const SegmentPass& pass, SystemTime now);
    // A pass that failed as a whole: last_error "sync: {}" and the state retrying.
    void record_failed_pass(const std::string& error_chain);
    void record_sync_state(SyncState state);
    void record_spool(const SpoolCounts& counts);
    // A segment pass that reports only what it moved: when it uploaded any, last_sync_at and
    // last_sync_uploaded; what it refused adds to the blocked count.
    void record_moved_segments(std::uint32_t uploaded, std::uint32_t blocked, SystemTime now);
    // The end of a cycle: its state, and with fresh counts `spool` and the pending count.
    void record_cycle_end(const std::optional<SpoolCounts>& counts, SyncState state);

  private:
    void add_blocked(std::uint32_t blocked);

    mutable std::mutex mutex_;
    TrackerStatus status_;
    std::optional<std::string> run_workspace_;
};

}  // namespace quorvin
