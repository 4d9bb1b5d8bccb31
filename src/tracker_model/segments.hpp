#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "activity_capture/activity_sample.hpp"
#include "core/time.hpp"

namespace quorvin {

using activity::ActivitySample;

// What a run is booked to; copied from the settings at start.
struct Assignment {
    std::optional<std::string> project_id;
    std::optional<std::string> task_id;
    std::optional<std::string> description;
    bool billable = false;
};

struct OpenSegment {
    std::optional<std::string> app_name;
    std::optional<std::string> window_title;
    std::optional<std::string> domain;
    std::uint64_t keystrokes = 0;
    std::uint64_t mouse_events = 0;
    SystemTime started_at;
    SystemTime last_seen_at;
    std::uint32_t samples = 0;
    std::uint32_t active_samples = 0;
};

struct ClosedSegment {
    std::optional<std::string> app_name;
    std::optional<std::string> window_title;
    std::optional<std::string> domain;
    std::uint64_t keystrokes = 0;
    std::uint64_t mouse_events = 0;
    std::uint32_t samples = 0;
    std::uint32_t active_samples = 0;
    SystemTime started_at;
    SystemTime ended_at;
    std::int64_t duration_seconds = 0;
};

// Segments of 4 seconds or less are dropped when they close.
inline constexpr std::int64_t shortest_kept_segment_seconds = 5;

// One tick's worth of input, as the capture loop judged it.
struct TickActivity {
    bool active = false;
    std::uint64_t keys = 0;
    std::uint64_t mouse = 0;
};

// Applies one sample to the open segment: extends it, or closes it (idle sample, other window)
// and opens the next one. Returns the segment that closed, unless it was too short to keep.
// A sample that arrives more than `max_gap` after the segment's last one (the machine slept:
// the X idle counter does not run during suspend) ends the segment at its last sample, so the
// sleep is never booked.
std::optional<ClosedSegment> update_segments(std::optional<OpenSegment>& open,
                                             const ActivitySample& sample,
                                             const TickActivity& activity,
                                             std::chrono::nanoseconds max_gap);

// The longest pause between two samples of one segment: the idle threshold, or three ticks.
std::chrono::nanoseconds max_sample_gap(std::uint64_t idle_threshold_seconds,
                                        std::chrono::seconds period);

// Takes the open segment out and closes it at `at`; nothing when none was open or it was short.
std::optional<ClosedSegment> close_segment(std::optional<OpenSegment>& open, SystemTime at);

// Whole seconds from `from` to `to`, the fraction dropped towards zero.
std::int64_t whole_seconds_between(SystemTime from, SystemTime to);

// "{app} — {title}", the app alone, the title alone, or "Unknown": how log lines name a segment.
std::string segment_label(const std::optional<std::string>& app_name,
                          const std::optional<std::string>& window_title);

}  // namespace quorvin
