#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/json.hpp"
#include "settings/settings.hpp"
#include "tracker/tracker_services.hpp"

namespace quorvin {

class Tracker;

// Starts a run booked to the settings' assignment. Answers true when a new run began, false
// when one was already going; a failure changes nothing. A new run is announced.
Result<bool> start_tracking(Tracker& tracker, const TrackerServices& services);

// The shortest tick periods of a run's loops.
inline constexpr std::chrono::seconds min_capture_period{2};
inline constexpr std::chrono::seconds min_sync_period{10};

// The run's tick periods from the settings: never below the floors above, never longer than a
// day whatever the file says.
std::chrono::seconds capture_period(const AgentSettings& settings);
std::chrono::seconds sync_period(const AgentSettings& settings);

enum class StopAnnouncement { announce, silent };

// Ends the run: queues the last segment, waits for the run's loops and flushes once. Answers
// whether a run was ended; stopping while stopped does nothing.
bool stop_tracking(Tracker& tracker, const TrackerServices& services,
                   StopAnnouncement announcement = StopAnnouncement::announce);

// What the next run is booked to, as the pages send it.
struct AssignmentArgs {
    std::optional<std::string> project_id;
    std::optional<std::string> task_id;
    std::optional<std::string> description;
    std::optional<bool> billable;  // absent: keep the stored flag
};

// Commands; each answers null.
Result<Json> cmd_start(Tracker& tracker, const TrackerServices& services);
Result<Json> cmd_stop(Tracker& tracker, const TrackerServices& services);
// Stores the assignment of the next run in the settings; the running run keeps its own.
Result<Json> cmd_set_assignment(const SettingsStore& settings, const AssignmentArgs& args);

}  // namespace quorvin
