#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "api/api_context.hpp"
#include "core/schedule.hpp"
#include "core/time.hpp"
#include "sync/background_sync.hpp"
#include "sync/run_sync_loop.hpp"
#include "sync/sync_deps.hpp"

namespace quorvin {

// What a tracking run lends the uploader while it lasts: its server context, its tick period
// and the usage-policy cell its passes refresh.
struct RunPace {
    SyncContext context;
    std::chrono::seconds period;
    std::shared_ptr<PolicyCell> policy;
};

// The uploader's decisions without its thread: which pace is on and when each is due. The
// background pace cycles from 20 s after start_background(); a run's pace ticks at once when it
// begins, then on every multiple of its period (missed ticks skipped). Background cycles that
// fall due during a run rest, so a run's status is never written by the background.
class UploadSchedule {
  public:
    UploadSchedule(SyncTargets targets, BackgroundSyncDeps deps);

    void start_background();
    void begin_run(RunPace pace);
    // The run gives the pace back; with a context, its last segment pass (the final flush)
    // runs first.
    void end_run(const std::optional<SyncContext>& final_pass);

    // When tick() has something to do next (a day away when nothing is scheduled).
    SteadyTime next_due() const;
    // Runs what is due at the clock's now: the run's tick, the background's cycle or rest.
    void tick();

    const RunSyncLoop* run() const { return run_ ? &run_->loop : nullptr; }
    const BackgroundSync& background() const { return background_; }

  private:
    struct Run {
        RunSyncLoop loop;
        TickSchedule ticks;
    };

    SyncTargets targets_;
    BackgroundSyncDeps deps_;
    BackgroundSync background_;
    std::optional<SteadyTime> background_due_;
    std::optional<Run> run_;
};

}  // namespace quorvin
