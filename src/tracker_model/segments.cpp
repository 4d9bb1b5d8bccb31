#include "tracker_model/segments.hpp"

#include <algorithm>
#include <limits>

namespace quorvin {
namespace {

template <class T>
T saturating_add(T a, T b) {
    return a > std::numeric_limits<T>::max() - b ? std::numeric_limits<T>::max() : a + b;
}

OpenSegment open_from(const ActivitySample& sample, const TickActivity& activity) {
    OpenSegment segment;
    segment.app_name = sample.app_name;
    segment.window_title = sample.window_title;
    segment.domain = sample.domain;
    segment.keystrokes = activity.keys;
    segment.mouse_events = activity.mouse;
    segment.started_at = sample.sampled_at;
    segment.last_seen_at = sample.sampled_at;
    segment.samples = 1;
    segment.active_samples = activity.active ? 1 : 0;
    return segment;
}

}  // namespace

std::int64_t whole_seconds_between(SystemTime from, SystemTime to) {
    return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

std::optional<ClosedSegment> close_segment(std::optional<OpenSegment>& open, SystemTime at) {
    if (!open)
        return std::nullopt;
    OpenSegment segment = std::move(*open);
    open.reset();
    const std::int64_t duration = whole_seconds_between(segment.started_at, at);
    if (duration < shortest_kept_segment_seconds)
        return std::nullopt;
    return ClosedSegment{
        .app_name = std::move(segment.app_name),
        .window_title = std::move(segment.window_title),
        .domain = std::move(segment.domain),
        .keystrokes = segment.keystrokes,
        .mouse_events = segment.mouse_events,
        .samples = segment.samples,
        .active_samples = segment.active_samples,
        .started_at = segment.started_at,
        .ended_at = at,
        .duration_seconds = duration,
    };
}

std::chrono::nanoseconds max_sample_gap(std::uint64_t idle_threshold_seconds,
                                        std::chrono::seconds period) {
    const auto threshold = std::chrono::seconds(
        std::min<std::uint64_t>(idle_threshold_seconds, std::numeric_limits<std::int32_t>::max()));
    return std::max<std::chrono::nanoseconds>(threshold, 3 * period);
}

std::optional<ClosedSegment> update_segments(std::optional<OpenSegment>& open,
                                             const ActivitySample& sample,
                                             const TickActivity& activity,
                                             std::chrono::nanoseconds max_gap) {
    if (open && sample.sampled_at - open->last_seen_at > max_gap) {
        auto slept = close_segment(open, open->last_seen_at);
        if (!sample.is_idle)
            open = open_from(sample, activity);
        return slept;
    }
    if (sample.is_idle)
        return close_segment(open, sample.sampled_at);
    if (open && open->app_name == sample.app_name && open->window_title == sample.window_title) {
        open->last_seen_at = sample.sampled_at;
        open->samples = saturating_add<std::uint32_t>(open->samples, 1);
        if (activity.active)
            open->active_samples = saturating_add<std::uint32_t>(open->active_samples, 1);
        open->keystrokes = saturating_add(open->keystrokes, activity.keys);
        open->mouse_events = saturating_add(open->mouse_events, activity.mouse);
        if (!open->domain)
            open->domain = sample.domain;
        return std::nullopt;
    }
    auto closed = close_segment(open, sample.sampled_at);
    open = open_from(sample, activity);
    return closed;
}

std::string segment_label(const std::optional<std::string>& app_name,
                          const std::optional<std::string>& window_title) {
    const bool has_title = window_title && !window_title->empty();
    if (app_name && has_title)
        return *app_name + " — " + *window_title;
    if (app_name)
        return *app_name;
    if (window_title)
        return *window_title;
    return "Unknown";
}

}  // namespace quorvin
