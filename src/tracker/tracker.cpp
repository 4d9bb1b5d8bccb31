#include "tracker/tracker.hpp"

namespace quorvin {

Tracker::Tracker(LocalBuffer store) : buffer(std::move(store)) {
    auto initial = state.lock();  // state before buffer, as everywhere
    auto opened = buffer.lock();
    initial->local_db_state = opened->state();
    initial->local_db_salvaged = opened->salvage_counts().total();
}

bool Tracker::set_screenshot_notifier(ScreenshotNotifier notifier) {
    std::lock_guard lock(notifier_mutex_);
    if (notifier_ || !notifier)
        return false;
    notifier_ = std::move(notifier);
    return true;
}

bool Tracker::has_screenshot_notifier() const {
    std::lock_guard lock(notifier_mutex_);
    return static_cast<bool>(notifier_);
}

void Tracker::notify_screenshots(std::uint32_t count) const {
    ScreenshotNotifier notifier;
    {
        // Once set the slot never changes; copying it keeps the call outside the lock.
        std::lock_guard lock(notifier_mutex_);
        notifier = notifier_;
    }
    if (notifier)
        notifier(count);
}

TrackerStatus status_snapshot(Tracker& tracker) {
    auto state = tracker.state.lock();
    TrackerStatus snapshot = state->status();
    if (snapshot.started_at && state->workspace_id) {
        if (auto store = tracker.buffer.try_lock()) {
            if (auto pending = (*store)->pending_segment_count(*state->workspace_id))
                snapshot.pending_count = *pending;
        }
    }
    return snapshot;
}

Json cmd_status(Tracker& tracker) {
    return status_to_json(status_snapshot(tracker));
}

}  // namespace quorvin
