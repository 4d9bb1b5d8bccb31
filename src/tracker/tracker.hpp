#pragma once

#include <atomic>

#include "core/guarded.hpp"
#include "local_db/local_buffer.hpp"
#include "status/screenshot_notices.hpp"
#include "status/status_board.hpp"
#include "sync/sync_deps.hpp"
#include "tracker/tracker_state.hpp"

namespace quorvin {

// The tracking machinery shared by the commands, the tray and the loops; created once at
// start-up around the opened buffer and kept until the process ends. Each part has its own
// lock and its own writers:
// - `state`, the run (segments, assignment, the run's threads): the start, the stop, the
//   capture loop and the session events;
// - `buffer`, the local buffer: whoever queues or drains rows;
// - `status`, what the pages see: each writer through the board's narrow writers.
// Lock order, for every lock of the process: `state` (the run), then `buffer`, then
// the leaves, which take no other lock: the status board, the uploader's queue of changes, the
// window-process link, the settings writer. No lock is held while a request is out: the
// uploader drains on its own thread, taking the buffer only to read a batch and to write its
// outcome, and a stop waits for its final pass with no lock held.
class Tracker {
  public:
    // Starts not running, with the buffer's state and salvage total already in the status. The
    // start-up code records a recovered segment itself.
    explicit Tracker(LocalBuffer opened_buffer);

    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    Guarded<TrackerState> state;
    Guarded<LocalBuffer> buffer;
    StatusBoard status;

    // A tracking run is active on the desktop (read by the screenshot loop).
    std::atomic<bool> desktop_tracking{false};
    ScreenshotNotices screenshot_notices;

    // What the sync loops work on.
    SyncTargets sync_targets() { return {buffer, status}; }
};

// Snapshot of the status: copies the board and, while a run is on, replaces pending_count with
// a fresh count when the buffer's lock is free at once; a busy buffer or a failed count keeps
// the recorded value. Never waits for the run or the buffer; never fails.
TrackerStatus status_snapshot(Tracker& tracker);

// The command: the snapshot as its wire object.
Json cmd_status(Tracker& tracker);

}  // namespace quorvin
