#pragma once

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sync/upload_schedule.hpp"

namespace quorvin {

// The one driver of every drain (segments, screenshots, application usage), on a thread of its
// own: the background pace between runs, a run's pace while one lasts, and the run's final
// pass. Its owner (the platform) keeps it for the life of the process; tracking runs lend it
// their pace. Calls never wait for a request: they leave a change for the thread, which takes
// it between passes. Its lock is a leaf, never held while a pass runs.
class Uploader {
  public:
    // Starts the thread; nothing is drained before start_background() or begin_run().
    Uploader(SyncTargets targets, BackgroundSyncDeps deps);
    // Ends the thread after the pass in progress.
    ~Uploader();
    Uploader(const Uploader&) = delete;
    Uploader& operator=(const Uploader&) = delete;

    // The background pace begins: the first cycle 20 s from now.
    void start_background();
    // The run's pace: its first tick at once, then every period.
    void begin_run(RunPace pace);
    // The run gives its pace back; with a context its final pass runs first. The answer is
    // ready once that is done, so a stop can wait for it without holding a lock.
    std::future<void> end_run(std::optional<SyncContext> final_pass);

  private:
    using Change = std::function<void(UploadSchedule&)>;
    void post(Change change);
    void serve(const std::stop_token& stop);

    const Clock& clock_;
    UploadSchedule schedule_;  // the thread's alone
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Change> changes_;
    std::jthread thread_;  // last: it ends before what it uses
};

}  // namespace quorvin
