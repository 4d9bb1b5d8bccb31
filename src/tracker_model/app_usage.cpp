#include "tracker_model/app_usage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "api/api_context.hpp"
#include "api/http_status.hpp"
#include "core/json.hpp"
#include "core/sensitive_apps.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "local_db/local_buffer.hpp"

namespace quorvin {
Result<AppUsagePolicy> parse_app_usage_settings(std::string_view body) {
    const auto parsed = parse_json_strict(body);
    const auto unreadable = [] { return fail("parsing app-usage settings JSON"); };
    if (!parsed || !parsed->is_object())
        return unreadable();
    const auto settings = parsed->find("settings");
    if (settings == parsed->end() || !settings->is_object())
        return unreadable();

    AppUsagePolicy policy{.enabled = true};
    const auto read = [&](const char* name, bool& out) {
        const auto it = settings->find(name);
        if (it == settings->end() || it->is_null())
            return true;
        if (!it->is_boolean())
            return false;
        out = it->get<bool>();
        return true;
    };
    if (!read("enabled", policy.enabled) || !read("collectDomains", policy.collect_domains) ||
        !read("collectWindowTitles", policy.collect_window_titles) ||
        !read("collectInputActivity", policy.collect_input_activity)) {
        return unreadable();
    }
    return policy;
}

std::optional<FilteredUsage> filter_app_usage(const ClosedSegment& segment,
                                              const AppUsagePolicy& policy) {
    if (!policy.enabled || !segment.app_name)
        return std::nullopt;
    std::string name(text::trim(*segment.app_name));
    if (name.empty())
        return std::nullopt;
    if (is_sensitive_app(name))
        return FilteredUsage{std::move(name), {}, {}};
    FilteredUsage usage{std::move(name), {}, {}};
    if (policy.collect_window_titles)
        usage.window_title = segment.window_title;
    if (policy.collect_domains)
        usage.domain = segment.domain;
    return usage;
}

std::int64_t activity_level(std::uint32_t samples, std::uint32_t active_samples) {
    if (samples == 0)
        return 0;
    const double ratio = static_cast<double>(active_samples) / static_cast<double>(samples);
    // std::round rounds halves away from zero; twice on purpose (hundredths, then whole).
    const double level = std::round(std::round(ratio * 100.0 * 100.0) / 100.0);
    if (std::isnan(level))
        return 0;
    return static_cast<std::int64_t>(level);
}

}  // namespace quorvin

namespace quorvin {

Status queue_app_usage(LocalBuffer& buffer, const std::string& workspace,
                       const Assignment& assignment, const ClosedSegment& segment,
                       FilteredUsage usage) {
    const auto clamp = [](std::uint64_t count) {
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(count, std::numeric_limits<std::int64_t>::max()));
    };
    return buffer.enqueue_app_usage(NewAppUsage{
        .id = new_uuid_v4(),
        .workspace_id = workspace,
        .idempotency_key = new_uuid_v4(),
        .started_at = unix_seconds(segment.started_at),
        .ended_at = unix_seconds(segment.ended_at),
        .app_name = std::move(usage.app_name),
        .window_title = std::move(usage.window_title),
        .domain = std::move(usage.domain),
        .project_id = assignment.project_id,
        .task_id = assignment.task_id,
        .time_entry_id = std::nullopt,
        .billable = assignment.billable,
        .keystroke_count = clamp(segment.keystrokes),
        .mouse_event_count = clamp(segment.mouse_events),
        .activity_level = activity_level(segment.samples, segment.active_samples),
    });
}

}  // namespace quorvin

namespace quorvin {

Result<AppUsagePolicy> fetch_app_usage_settings(const ApiContext& context, HttpTransport& client) {
    constexpr std::string_view path = "/app-usage/settings";
    const auto response =
        client.send(api_request(RequestKind::authenticated_read, context, path, std::nullopt));
    if (!response)
        return fail(response.error().context("GET /app-usage/settings"));
    if (!response->success()) {
        return fail(Error(fmt::format("GET /app-usage/settings returned HTTP {}",
                                      http_status_text(response->status)),
                          transport_code::http_status_base + response->status));
    }
    if (response->body_error)
        return fail("parsing app-usage settings JSON");
    return parse_app_usage_settings(response->body);
}

}  // namespace quorvin
