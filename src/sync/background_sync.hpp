#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "api/api_context.hpp"
#include "core/backoff.hpp"
#include "core/time.hpp"
#include "local_db/spool_counts.hpp"
#include "sync/drain_result.hpp"
#include "sync/sync_deps.hpp"

namespace quorvin {

inline constexpr std::chrono::seconds background_first_delay{20};
inline constexpr std::chrono::seconds background_delay{60};
// Longest wait after failed cycles; also how long an offline state waits for the probe.
inline constexpr std::chrono::seconds background_max_delay{900};
// The delay doubles with every failed cycle in a row, up to this many times.
inline constexpr int background_max_doublings = 10;

struct BackgroundSyncDeps : SyncDeps {
    BackgroundSyncDeps(SyncDeps sync, CredentialSources credentials)
        : SyncDeps(std::move(sync)), credentials(std::move(credentials)) {}

    // The settings and the token, read afresh by every cycle that needs them.
    CredentialSources credentials;
};

// The uploader's pace between runs, without its timer: cycle() whenever the timer fires; it
// answers the delay before the next one. Uploads what is left while no tracking run is on.
class BackgroundSync {
  public:
    BackgroundSync(SyncTargets targets, BackgroundSyncDeps deps);

    std::chrono::seconds cycle();
    // A cycle that falls due while a run has the uploader: nothing is read or sent, the
    // failures are forgotten; answers the delay before the next one.
    std::chrono::seconds rest();

    std::uint32_t failed_cycles() const { return backoff_.failures(); }
    bool offline() const { return offline_since_.has_value(); }

  private:
    // What marked a cycle as failed (kind none: a local error).
    struct CycleFailure {
        DrainFailure failure = DrainFailure::none;
        std::optional<int> http_status;
    };
    // What an upload needs: the context and the counts read just before.
    struct Prepared {
        SyncContext context;
        SpoolCounts counts;
    };
    // Nothing when the cycle ends without uploading: not paired, nothing queued, no token.
    std::optional<Prepared> prepare();
    std::optional<CycleFailure> upload(const Prepared& prepared);
    std::optional<CycleFailure> upload_segments(const SyncContext& context);
    std::optional<CycleFailure> upload_screenshots(const SyncContext& context);
    std::optional<CycleFailure> upload_app_usage(const SyncContext& context);
    // A screenshot or application-usage drain (`what`): failed when the drain itself failed or
    // a row could not be sent.
    static std::optional<CycleFailure> settle(const UploadDrainResult& result,
                                              std::string_view what);
    std::optional<SpoolCounts> read_counts(const std::string& workspace_id);
    std::chrono::seconds backoff_delay() const {
        return backoff_.delay(background_delay, background_max_delay);
    }

    SyncTargets targets_;
    BackgroundSyncDeps deps_;
    Backoff backoff_{background_max_doublings};
    std::optional<SteadyTime> offline_since_;
};

}  // namespace quorvin
