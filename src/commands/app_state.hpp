#pragma once

#include <memory>

#include "tracker/tracker.hpp"
#include "update/update_window.hpp"

namespace quorvin {

// The state every command and background task reaches, created once at start-up before the
// desktop platform and kept until the process ends.
struct AppState {
    explicit AppState(std::shared_ptr<Tracker> shared_tracker)
        : tracker(std::move(shared_tracker)) {}

    std::shared_ptr<Tracker> tracker;
    // Replaced by every cmd_show_update_window, read by cmd_pending_update, never cleared.
    update::PendingUpdate pending_update;
};

}  // namespace quorvin
