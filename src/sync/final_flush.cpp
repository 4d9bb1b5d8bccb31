#include "sync/final_flush.hpp"

#include "core/log.hpp"
#include "sync/segment_drain.hpp"
#include "sync/sync_status.hpp"

namespace quorvin {

void final_flush(SyncTargets targets, const SyncContext& context, const SyncDeps& deps) {
    const SegmentDrainResult result = drain_segments(context, targets.buffer, deps.sync_client);
    const Result<SpoolCounts> counts = targets.buffer.lock()->spool_counts(context.workspace_id);
    std::optional<SyncState> failure_state;
    if (!result.failed() && result.failure != DrainFailure::none) {
        failure_state = classify_failure(result.failure, result.http_status,
                                         [&] { return check_connectivity(deps); });
    }

    auto& log = log::get(log::tracker);
    if (counts)
        targets.status.record_spool(*counts);
    if (result.failed()) {
        targets.status.record_failed_pass(result.error->chain());
        log.warn("final flush failed, rows kept on disk: {}", result.error->chain());
        return;
    }
    targets.status.record_segment_pass(segment_pass(result, failure_state), deps.clock->now());
    log.info("final flush: {} uploaded, {} pending", result.uploaded, result.pending);
}

}  // namespace quorvin
