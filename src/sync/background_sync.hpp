#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

#include "api/api_context.hpp"
#include "core/backoff.hpp"
#include "core/stop_signal.hpp"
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
    // The settings and the token, read afresh by every cycle that needs them.
    CredentialSources credentials;
};

// The process-wide sync without its timer: cycle() whenever the timer fires; it answers the
// delay before the next one. Uploads what is left while no tracking run is on.
class BackgroundSync {
  public:
    explicit BackgroundSync(SyncTargets targets, BackgroundSyncDeps deps = {});

    std::chrono::seconds cycle();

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
    // Nothing when the cycle ends without uploading: not paired, nothing queued, no token,
    // tracking started meanwhile.
    std::optional<Prepared> prepare();
    std::optional<CycleFailure> upload(const Prepared& prepared);
    std::optional<CycleFailure> upload_segments(const SyncContext& context);
    std::optional<CycleFailure> upload_screenshots(const SyncContext& context);
    std::optional<CycleFailure> upload_app_usage(const SyncContext& context);
    // A screenshot or application-usage drain (`what`): failed when the drain itself failed or
    // a row could not be sent.
    static std::optional<CycleFailure> settle(const UploadDrainResult& result,
                                              std::string_view what);
    bool tracking();
    std::optional<SpoolCounts> read_counts(const std::string& workspace_id);
    // Writes counts (and a state) into the status unless a run is on.
    void publish(const std::optional<SpoolCounts>& counts, std::optional<SyncState> state);
    std::chrono::seconds backoff_delay() const {
        return backoff_.delay(background_delay, background_max_delay);
    }

    SyncTargets targets_;
    BackgroundSyncDeps deps_;
    Backoff backoff_{background_max_doublings};
    std::optional<SteadyTime> offline_since_;
};

// The thread of the process-wide sync: the first cycle 20 s after the start, then whatever
// each cycle answers, until the thread is asked to stop (its owner's end).
std::jthread start_background_sync(SyncTargets targets, BackgroundSyncDeps deps);

}  // namespace quorvin
