#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/guarded.hpp"
#include "local_db/local_buffer.hpp"
#include "tracker/status.hpp"
#include "tracker/tracker_state.hpp"

namespace quorvin {

class ConnectivityProbe;  // sync/connectivity.hpp

// Announces that screenshots were uploaded; takes how many.
using ScreenshotNotifier = std::function<void(std::uint32_t)>;

// The tracking machinery shared by the commands, the tray and the background tasks; created
// once at start-up around the opened store and kept until the process ends. Each member is
// shared on its own. Lock order: state before buffer, never the other way round.
class Tracker {
  public:
    // Starts not running, with the store's state and salvage total already in the status. The
    // start-up code adds recovered_segments / recovered_seconds when it recovered a segment.
    explicit Tracker(LocalBuffer store);

    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    Guarded<TrackerState> state;
    Guarded<LocalBuffer> buffer;

    // A tracking run is active on the desktop (read by the screenshot loop).
    std::atomic<bool> desktop_tracking{false};
    // Whether uploaded screenshots are announced; written by the screenshot loop.
    std::atomic<bool> screenshot_notifications{true};

    // Fills the notifier slot; only the first call takes effect. Answers whether it did.
    bool set_screenshot_notifier(ScreenshotNotifier notifier);
    bool has_screenshot_notifier() const;
    // Calls the notifier when one is installed (regardless of the notification flag).
    void notify_screenshots(std::uint32_t count) const;

    // The connectivity check of both sync loops; installed at start-up, before any loop runs.
    // Without one every check answers unknown.
    std::shared_ptr<const ConnectivityProbe> connectivity;

  private:
    mutable std::mutex notifier_mutex_;
    ScreenshotNotifier notifier_;
};

// Snapshot of the status: waits for the state lock, copies the status and, while a run with a
// known workspace is on, replaces pending_count with a fresh count when the store's lock is
// free at once; a busy store or a failed count keeps the stored value. Never fails.
TrackerStatus status_snapshot(Tracker& tracker);

// The command: the snapshot as its wire object.
Json cmd_status(Tracker& tracker);

}  // namespace quorvin
