#include "sync/segment_drain.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "core/sensitive_apps.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "sync/drain_frame.hpp"
#include "tracker_model/app_usage.hpp"

namespace quorvin {
namespace {

constexpr std::string_view path = "/time-entries";

bool contains(std::string_view text, std::string_view fragment) {
    return text.find(fragment) != std::string_view::npos;
}

// Lower case for the answer checks; bytes that are not UTF-8 still get ASCII lower case.
std::string lower_body(std::string_view body) {
    return text::ascii_lower(text::unicode_lower(body));
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    const auto trimmed = text::trim(*value);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

// A server that already has the segment (a second send after a lost answer).
bool already_has(int status, std::string_view lowered) {
    return status == 409 && contains(lowered, "sourceref") && contains(lowered, "already exists");
}

// What happened to one segment: the drain goes on (true) or stops (false).
Result<bool> upload_one(const SyncContext& context, DeferredWrites& buffer, HttpTransport& client,
                        const PendingSegment& segment, SegmentDrainResult& result) {
    const auto body = time_entry_body(segment, context.default_project_id);
    if (!body) {
        fmt::print(stderr,
                   "[sync] segment {} dropped: no project (P211); select a project before "
                   "tracking\n",
                   segment.id);
        if (auto deleted = buffer.delete_segment(segment.id); !deleted)
            return fail(deleted.error());
        ++result.dropped;
        return true;
    }

    const auto outcome = send_upload(client, context, path, *body);
    if (!outcome.answered()) {
        const auto text = fmt::format("network: {}", transport_failure_text(outcome.transport));
        if (auto failed = buffer.fail_segment(segment.id, text); !failed)
            return fail(failed.error());
        ++result.failed_attempts;
        result.failure = outcome.transport;
        return false;
    }

    // An acceptance is known from its status alone; its body (the whole entry) is not read.
    const bool accepted = outcome.status >= 200 && outcome.status <= 299;
    const std::string lowered = accepted ? std::string() : lower_body(outcome.body);
    if (accepted || already_has(outcome.status, lowered)) {
        if (auto deleted = buffer.delete_segment(segment.id); !deleted)
            return fail(deleted.error());
        ++result.uploaded;
        return true;
    }
    if (const auto reason = segment_refusal_reason(outcome.status, lowered)) {
        fmt::print(stderr, "[sync] segment {} blocked: {}\n", segment.id, *reason);
        if (auto blocked = buffer.block_segment(segment.id, *reason); !blocked)
            return fail(blocked.error());
        ++result.blocked;
        return true;
    }
    const auto text = fmt::format("HTTP {} on POST /time-entries", outcome.status);
    if (auto failed = buffer.fail_segment(segment.id, text); !failed)
        return fail(failed.error());
    ++result.failed_attempts;
    result.failure = DrainFailure::refused_by_status;
    result.http_status = outcome.status;
    return false;
}

}  // namespace

std::string segment_description(const PendingSegment& segment) {
    if (auto own = trimmed_or_none(segment.description))
        return *own;
    const auto& app = segment.app_name;
    const auto& title = segment.window_title;
    if (app && title)
        return title->empty() || is_sensitive_app(*app) ? *app
                                                        : fmt::format("{} — {}", *app, *title);
    if (app)
        return *app;
    if (title)
        return *title;
    return "Unknown";
}

std::optional<Json> time_entry_body(const PendingSegment& segment,
                                    const std::optional<std::string>& default_project_id) {
    auto project = trimmed_or_none(segment.project_id);
    if (!project)
        project = trimmed_or_none(default_project_id);
    if (!project)
        return std::nullopt;
    return Json{
        {"description", segment_description(segment)},
        {"projectId", *project},
        {"taskId", segment.task_id ? Json(*segment.task_id) : Json()},
        {"startTime", format_rfc3339_seconds(segment.started_at)},
        {"endTime", format_rfc3339_seconds(segment.ended_at)},
        {"billable", segment.billable},
        {"source", time_entry_source},
        {"sourceRef", segment.id},
    };
}

std::optional<std::string> segment_refusal_reason(int status, std::string_view lower_body) {
    if (status == 409) {
        if (already_has(status, lower_body))
            return std::nullopt;
        if (contains(lower_body, "archiv"))
            return "projet archivé — restaurez-le ou choisissez un projet actif";
        for (const auto word : {"semaine", "soumise", "submitted", "approved"}) {
            if (contains(lower_body, word))
                return "semaine déjà soumise ou approuvée — rouvrez la période";
        }
        return "refus du serveur (HTTP 409)";
    }
    if (status == 404)
        return "projet ou tâche introuvable";
    if (status >= 400 && status <= 499 && status != 401 && status != 408 && status != 429)
        return fmt::format("refus du serveur (HTTP {})", status);
    return std::nullopt;
}

SegmentDrainResult drain_segments(const SyncContext& context, Guarded<LocalBuffer>& buffer,
                                  const SyncClientSource& client) {
    return drain_frame::run_rows<SegmentDrainResult>(
        buffer,
        [&](LocalBuffer& buffer) {
            return buffer.pending_segments_batch(context.workspace_id,
                                                 static_cast<std::int64_t>(context.batch_size));
        },
        client,
        [&](HttpTransport& http, const PendingSegment& segment, DeferredWrites& writes,
            SegmentDrainResult& result) {
            return upload_one(context, writes, http, segment, result);
        },
        [&](LocalBuffer& buffer) { return buffer.pending_segment_count(context.workspace_id); });
}

}  // namespace quorvin
