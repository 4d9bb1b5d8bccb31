#include "sync/upload_schedule.hpp"

#include <algorithm>

#include "core/period.hpp"
#include "sync/final_flush.hpp"

namespace quorvin {

UploadSchedule::UploadSchedule(SyncTargets targets, BackgroundSyncDeps deps)
    : targets_(targets), deps_(std::move(deps)), background_(targets, deps_) {}

void UploadSchedule::start_background() {
    if (!background_due_)
        background_due_ = deps_.clock->steady_now() + background_first_delay;
}

void UploadSchedule::begin_run(RunPace pace) {
    const SteadyTime now = deps_.clock->steady_now();
    // A schedule that began one period ago has its first tick now.
    run_.emplace(Run{RunSyncLoop(targets_, std::move(pace.context), std::move(pace.policy), deps_),
                     TickSchedule(now - pace.period, pace.period)});
}

void UploadSchedule::end_run(const std::optional<SyncContext>& final_pass) {
    run_.reset();
    if (final_pass)
        final_flush(targets_, *final_pass, deps_);
}

SteadyTime UploadSchedule::next_due() const {
    SteadyTime due = deps_.clock->steady_now() + longest_period;
    if (run_)
        due = std::min(due, run_->ticks.next());
    if (background_due_)
        due = std::min(due, *background_due_);
    return due;
}

void UploadSchedule::tick() {
    const Clock& clock = *deps_.clock;
    if (run_ && run_->ticks.next() <= clock.steady_now()) {
        run_->loop.tick();
        run_->ticks.advance(clock.steady_now());
    }
    if (background_due_ && *background_due_ <= clock.steady_now()) {
        const auto delay = run_ ? background_.rest() : background_.cycle();
        background_due_ = clock.steady_now() + delay;
    }
}

}  // namespace quorvin
