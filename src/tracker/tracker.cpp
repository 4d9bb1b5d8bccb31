#include "tracker/tracker.hpp"

namespace quorvin {

Tracker::Tracker(LocalBuffer opened_buffer) : buffer(std::move(opened_buffer)) {
    auto opened = buffer.lock();
    status.record_buffer(opened->state(), opened->salvage_counts().total());
}

TrackerStatus status_snapshot(Tracker& tracker) {
    TrackerStatus snapshot = tracker.status.snapshot();
    const auto workspace = tracker.status.run_workspace();
    if (snapshot.started_at && workspace) {
        if (auto buffer = tracker.buffer.try_lock()) {
            if (auto pending = (*buffer)->pending_segment_count(*workspace))
                snapshot.pending_count = *pending;
        }
    }
    return snapshot;
}

Json cmd_status(Tracker& tracker) {
    return status_to_json(status_snapshot(tracker));
}

}  // namespace quorvin
