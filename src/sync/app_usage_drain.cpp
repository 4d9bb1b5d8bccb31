#include "sync/app_usage_drain.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>

#include "core/log.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "sync/drain_frame.hpp"

namespace quorvin {
namespace {

constexpr std::string_view app_usage_path = "/app-usage";

template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json();
}

// {"received", "inserted", "duplicates"} of the answer; all zeros when it cannot be read so.
std::array<std::uint32_t, 3> accepted_counts(std::string_view body) {
    static constexpr const char* names[] = {"received", "inserted", "duplicates"};
    const auto parsed = Json::parse(body, nullptr, false);
    if (!parsed.is_object())
        return {};
    std::array<std::uint32_t, 3> counts{};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const auto found = parsed.find(names[i]);
        if (found == parsed.end() || !found->is_number_unsigned() ||
            found->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            return {};
        }
        counts[i] = found->get<std::uint32_t>();
    }
    return counts;
}

// Applies the answer (or its absence) to every row of the batch.
Status apply_outcome(DeferredWrites& buffer, const std::vector<PendingAppUsage>& batch,
                     const UploadOutcome& outcome, UploadDrainResult& result) {
    const auto rows = static_cast<std::uint32_t>(batch.size());
    if (!outcome.answered()) {
        for (const auto& row : batch) {
            if (auto noted =
                    buffer.note_app_usage_error(row.id, "network error on POST /app-usage");
                !noted) {
                return noted;
            }
        }
        result.failed_attempts = rows;
        result.failure = outcome.transport;
        return {};
    }
    const int status = outcome.status;
    if (status >= 200 && status <= 299) {
        for (const auto& row : batch) {
            if (auto deleted = buffer.delete_app_usage(row.id); !deleted)
                return deleted;
        }
        result.uploaded = rows;
        const auto counts = accepted_counts(outcome.body);
        log::get(log::sync).debug("app usage: {} sent, {} inserted, {} duplicate", counts[0],
                                  counts[1], counts[2]);
        return {};
    }

    const auto text = fmt::format("HTTP {} on POST /app-usage", status);
    const bool not_counted = status == 401 || status == 429;
    const bool temporary = status == 408 || is_server_error(status);
    for (const auto& row : batch) {
        if (not_counted) {
            if (auto noted = buffer.note_app_usage_error(row.id, text); !noted)
                return noted;
            continue;
        }
        if (auto failed = buffer.fail_app_usage(row.id, text); !failed)
            return failed;
        // A final refusal drops the row; a temporary one after its fifth counted failure.
        if (!temporary || row.attempt_count >= app_usage_last_attempt) {
            if (auto deleted = buffer.delete_app_usage(row.id); !deleted)
                return deleted;
        }
    }
    result.failed_attempts = rows;
    log::get(log::sync).warn("app usage drain refused: {}", text);
    if (not_counted || temporary) {
        result.failure = DrainFailure::refused_by_status;
        result.http_status = status;
    }
    return {};
}

}  // namespace

Json app_usage_item(const PendingAppUsage& row) {
    Json title;
    if (row.window_title) {
        title = std::string(text::prefix(text::trim(*row.window_title), max_usage_title_chars));
    }
    return {
        {"idempotencyKey", row.idempotency_key},
        {"startedAt", format_rfc3339_seconds(row.started_at)},
        {"endedAt", format_rfc3339_seconds(row.ended_at)},
        {"appName", row.app_name},
        {"windowTitle", std::move(title)},
        {"domain", or_null(row.domain)},
        {"timeEntryId", or_null(row.time_entry_id)},
        {"projectId", or_null(row.project_id)},
        {"taskId", or_null(row.task_id)},
        {"billable", row.billable},
        {"keystrokeCount", row.keystroke_count},
        {"mouseEventCount", row.mouse_event_count},
        {"activityLevel", or_null(row.activity_level)},
    };
}

UploadDrainResult drain_app_usage(const SyncContext& context, Guarded<LocalBuffer>& buffer,
                                  const SyncClientSource& client) {
    return drain_frame::run<UploadDrainResult>(
        buffer,
        [&](LocalBuffer& buffer) {
            return buffer.pending_app_usage_batch(context.workspace_id,
                                                  static_cast<std::int64_t>(context.batch_size));
        },
        client,
        [&](HttpTransport& http, const auto& batch, DeferredWrites& writes,
            UploadDrainResult& result) {
            Json items = Json::array();
            for (const auto& row : batch)
                items.push_back(app_usage_item(row));
            const auto outcome =
                send_upload(http, context, app_usage_path, Json{{"items", std::move(items)}});
            return apply_outcome(writes, batch, outcome, result);
        },
        [&](LocalBuffer& buffer) { return buffer.pending_app_usage_count(context.workspace_id); });
}

}  // namespace quorvin
