#include "sync/final_flush.hpp"

#include "core/log.hpp"
#include "sync/segment_drain.hpp"
#include "sync/sync_status.hpp"
#include "tracker/tracker.hpp"

namespace quorvin {

void final_flush_with(Tracker& tracker, const SyncContext& context, const SyncDeps& deps) {
    const SegmentDrainResult result = drain_segments(context, tracker.buffer, deps.sync_client);
    const Result<SpoolCounts> counts = tracker.buffer.lock()->spool_counts(context.workspace_id);
    // The probe may take seconds: asked before the tracker lock is taken.
    std::optional<SyncState> failure_state;
    if (!result.failed() && result.failure != DrainFailure::none) {
        failure_state = classify_failure(result.failure, result.http_status,
                                         [&] { return check_connectivity(tracker); });
    }

    auto& log = log::get(log::tracker);
    auto state = tracker.state.lock();
    if (counts)
        state->spool = *counts;
    if (result.failed()) {
        record_failed_pass(*state, *result.error);
        log.warn("final flush failed, rows kept on disk: {}", result.error->chain());
        return;
    }
    record_segment_pass(*state, result, failure_state, deps.clock->now());
    log.info("final flush: {} uploaded, {} pending", result.uploaded, result.pending);
}

void final_flush(Tracker& tracker, const SyncContext& context) {
    final_flush_with(tracker, context, SyncDeps{});
}

}  // namespace quorvin
