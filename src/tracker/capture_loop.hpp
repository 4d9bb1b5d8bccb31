#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "activity_capture/activity_sampler.hpp"
#include "activity_capture/input_counters.hpp"
#include "activity_capture/input_listener.hpp"
#include "core/stop_signal.hpp"
#include "core/time.hpp"
#include "local_db/local_buffer.hpp"
#include "tracker_model/app_usage.hpp"
#include "tracker_model/segments.hpp"

namespace quorvin {

class Tracker;
struct TrackerState;

// What the start hands to the capture loop of one run.
struct CaptureLoopConfig {
    std::string workspace_id;
    Assignment assignment;
    std::chrono::seconds period{2};
    std::uint64_t idle_threshold_seconds = 300;
    std::shared_ptr<PolicyCell> policy;
};

// The heartbeat of a run: every tick samples the desktop, judges idleness and activity, moves
// the segments on, queues what closed and keeps the checkpoint fresh.
class CaptureLoop {
  public:
    CaptureLoop(Tracker& tracker, CaptureLoopConfig config, activity::ActivitySampler& sampler,
                activity::InputListenerStarter& listener_starter, const Clock& clock);

    // The loop starts now: the first checkpoint is due 30 seconds later.
    void begin();
    // One tick. Never fails; what it calls logs its own failures.
    void tick();

  private:
    void maybe_write_checkpoint(const TrackerState& state);

    Tracker& tracker_;
    CaptureLoopConfig config_;
    activity::ActivitySampler& sampler_;
    activity::InputListenerStarter& listener_starter_;
    const Clock& clock_;
    SteadyTime last_checkpoint_{};
};

// The loop's thread body: ticks every period on `clock` (the first one a full period after the
// start) until the stop signal.
void run_capture_loop(CaptureLoop& loop, const Clock& clock, const StopSignal& stop,
                      std::chrono::seconds period);

// The queued row of a closed segment booked to `assignment` in `workspace`.
NewSegment segment_row(const ClosedSegment& segment, const std::string& workspace,
                       const Assignment& assignment);

// Who queues a closed segment: a capture tick, or the stop with the run's last one. Their
// failures read differently; the capture tick also shows its own in the status.
enum class QueuedBy { capture_tick, stop };

// Puts a closed segment into the local buffer and hands it on to application usage under `policy`
// (none: no usage record). Answers whether the segment itself was queued; failures are logged.
// Called with the tracker lock held; takes the buffer's lock itself.
bool queue_closed_segment(Tracker& tracker, const std::string& workspace,
                          const Assignment& assignment, const ClosedSegment& segment,
                          const std::optional<AppUsagePolicy>& policy, QueuedBy by);

// Segments are checkpointed at most this often.
inline constexpr std::chrono::seconds checkpoint_interval{30};

}  // namespace quorvin
