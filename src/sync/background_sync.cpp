#include "sync/background_sync.hpp"

#include "core/log.hpp"
#include "settings/settings.hpp"
#include "sync/app_usage_drain.hpp"
#include "sync/screenshot_drain.hpp"
#include "sync/segment_drain.hpp"
#include "sync/sync_status.hpp"

namespace quorvin {
namespace {

bool nothing_pending(const SpoolCounts& counts) {
    return counts.segments == 0 && counts.screenshots == 0 && counts.app_usage == 0;
}

}  // namespace

BackgroundSync::BackgroundSync(SyncTargets targets, BackgroundSyncDeps deps)
    : targets_(targets), deps_(std::move(deps)) {}

std::chrono::seconds BackgroundSync::rest() {
    backoff_.reset();
    return backoff_delay();
}

std::chrono::seconds BackgroundSync::cycle() {
    if (offline_since_) {
        const bool waited_long =
            deps_.clock->steady_now() - *offline_since_ >= background_max_delay;
        if (!waited_long && check_connectivity(deps_) != ConnectivityAnswer::online)
            return background_delay;
        offline_since_.reset();
        backoff_.reset();
    }
    const auto prepared = prepare();
    if (!prepared)
        return backoff_delay();

    auto failure = upload(*prepared);
    const auto counts = read_counts(prepared->context.workspace_id);
    if (!counts && !failure)
        failure = CycleFailure{};
    SyncState state = SyncState::synced;
    if (failure) {
        state = classify_failure(failure->failure, failure->http_status,
                                 [this] { return check_connectivity(deps_); });
        backoff_.failed();
    } else {
        // The server works again: back to the normal pace.
        backoff_.reset();
        if (!nothing_pending(*counts))
            state = SyncState::pending;
    }
    targets_.status.record_cycle_end(counts, state);
    if (state == SyncState::offline) {
        offline_since_ = deps_.clock->steady_now();
        return background_delay;
    }
    return backoff_delay();
}

std::optional<BackgroundSync::Prepared> BackgroundSync::prepare() {
    auto settings = deps_.credentials.settings();
    if (!settings || !settings->workspace_id)
        return std::nullopt;
    const std::string workspace_id = *settings->workspace_id;
    const auto counts = read_counts(workspace_id);
    if (!counts)
        return std::nullopt;
    targets_.status.record_spool(*counts);
    if (nothing_pending(*counts))
        return std::nullopt;

    auto token = deps_.credentials.token();
    if (!token || !*token)
        return std::nullopt;
    SyncContext context;
    context.base_url = settings->api_base_url;
    context.workspace_id = workspace_id;
    context.bearer_token = std::move(**token);
    context.default_project_id = settings->default_project_id;

    // The token read may have waited on the keyring: the counts are read again.
    const auto fresh = read_counts(workspace_id);
    if (!fresh)
        return std::nullopt;
    targets_.status.record_spool(*fresh);
    return Prepared{std::move(context), *fresh};
}

std::optional<BackgroundSync::CycleFailure> BackgroundSync::upload(const Prepared& prepared) {
    std::optional<CycleFailure> failure;
    if (prepared.counts.segments > 0)
        failure = upload_segments(prepared.context);
    if (!failure && prepared.counts.screenshots > 0)
        failure = upload_screenshots(prepared.context);
    if (!failure && prepared.counts.app_usage > 0)
        failure = upload_app_usage(prepared.context);
    return failure;
}

std::optional<BackgroundSync::CycleFailure> BackgroundSync::upload_segments(
    const SyncContext& context) {
    const auto result = drain_segments(context, targets_.buffer, deps_.sync_client);
    if (result.failed()) {
        log::get(log::sync).warn("background sync failed: {}", result.error->chain());
        return CycleFailure{};
    }
    targets_.status.record_moved_segments(result.uploaded, result.blocked, deps_.clock->now());
    if (result.uploaded > 0)
        log::get(log::sync).info("background sync: {} segment(s) uploaded", result.uploaded);
    if (result.failure != DrainFailure::none)
        return CycleFailure{result.failure, result.http_status};
    return std::nullopt;
}

std::optional<BackgroundSync::CycleFailure> BackgroundSync::upload_screenshots(
    const SyncContext& context) {
    return settle(drain_screenshots(context, targets_.buffer, deps_.sync_client), "screenshot");
}

std::optional<BackgroundSync::CycleFailure> BackgroundSync::upload_app_usage(
    const SyncContext& context) {
    const auto policy = deps_.fetch_policy(context);
    if (!policy) {
        switch (http_failure(policy.error())) {
            case HttpFailure::http_status:
                return CycleFailure{DrainFailure::refused_by_status,
                                    http_status_of(policy.error())};
            case HttpFailure::timed_out:
                return CycleFailure{DrainFailure::timed_out, std::nullopt};
            case HttpFailure::connection_failed:
                return CycleFailure{DrainFailure::connection_failed, std::nullopt};
            default:
                return CycleFailure{};
        }
    }
    if (!policy->enabled)
        return std::nullopt;
    return settle(drain_app_usage(context, targets_.buffer, deps_.sync_client), "app usage");
}

std::optional<BackgroundSync::CycleFailure> BackgroundSync::settle(const UploadDrainResult& result,
                                                                   std::string_view what) {
    if (result.failed()) {
        log::get(log::sync).warn("background {} sync failed: {}", what, result.error->chain());
        return CycleFailure{};
    }
    if (result.failed_attempts > 0)
        return CycleFailure{result.failure, result.http_status};
    return std::nullopt;
}

std::optional<SpoolCounts> BackgroundSync::read_counts(const std::string& workspace_id) {
    auto counts = targets_.buffer.lock()->spool_counts(workspace_id);
    if (!counts) {
        log::get(log::sync).warn("background sync failed: {}", counts.error().chain());
        return std::nullopt;
    }
    return *counts;
}

}  // namespace quorvin
