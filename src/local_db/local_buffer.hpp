#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "local_db/db_state.hpp"
#include "local_db/spool_counts.hpp"
#include "local_db/sqlite.hpp"

namespace quorvin {

// The segment in progress, as written to the single checkpoint slot.
struct SegmentCheckpoint {
    std::string id;
    std::string workspace_id;
    std::optional<std::string> project_id;
    std::optional<std::string> task_id;
    std::optional<std::string> description;
    bool billable = false;
    std::int64_t started_at = 0;
    std::int64_t ended_at = 0;
    std::optional<std::string> app_name;
    std::optional<std::string> window_title;
    std::int64_t duration_seconds = 0;
};

// A closed segment to queue; the id comes from the checkpoint or is made new.
struct NewSegment {
    std::string workspace_id;
    std::int64_t started_at = 0;
    std::int64_t ended_at = 0;
    std::optional<std::string> app_name;
    std::optional<std::string> window_title;
    std::int64_t duration_seconds = 0;
    std::optional<std::string> project_id;
    std::optional<std::string> task_id;
    std::optional<std::string> description;
    bool billable = false;
};

struct NewAppUsage {
    std::string id;
    std::string workspace_id;
    std::string idempotency_key;
    std::int64_t started_at = 0;
    std::int64_t ended_at = 0;
    std::string app_name;
    std::optional<std::string> window_title;
    std::optional<std::string> domain;
    std::optional<std::string> project_id;
    std::optional<std::string> task_id;
    std::optional<std::string> time_entry_id;
    bool billable = false;
    std::int64_t keystroke_count = 0;
    std::int64_t mouse_event_count = 0;
    std::optional<std::int64_t> activity_level;
};

struct NewScreenshot {
    std::string id;
    std::string workspace_id;
    std::int64_t captured_at = 0;
    std::optional<std::string> captured_timezone;
    std::int64_t monitor_index = 0;
    std::optional<std::string> monitor_name;
    std::int64_t width_px = 0;
    std::int64_t height_px = 0;
    std::string file_format = "jpeg";
    std::string file_path;
    std::int64_t file_size_bytes = 0;
    std::optional<std::string> time_entry_id;
    bool blurred = false;
};

// Rows of the batch reads: the queued values plus the upload bookkeeping.
struct PendingSegment : NewSegment {
    std::string id;
    std::int64_t attempt_count = 0;
    std::optional<std::string> last_error;
};

struct PendingAppUsage : NewAppUsage {
    std::int64_t attempt_count = 0;
    std::optional<std::string> last_error;
};

struct PendingScreenshot : NewScreenshot {
    std::int64_t attempt_count = 0;
    std::optional<std::string> last_error;
};

// Rows copied back out of a damaged file at start-up.
struct SalvageCounts {
    std::uint32_t segments = 0;
    std::uint32_t app_usage = 0;
    std::uint32_t screenshots = 0;
    std::uint32_t checkpoint = 0;  // 0 or 1
    std::uint32_t total() const { return segments + app_usage + screenshots + checkpoint; }
};

// How the start-up open left the buffer; fixed for the life of the process.
struct BufferInfo {
    std::filesystem::path capture_dir;
    bool persistent = false;
    bool secondary = false;
    DbState state = DbState::healthy;
    std::optional<DbProblem> problem;
    std::optional<std::string> moved_aside_path;
    SalvageCounts salvage_counts;
};

// The local buffer, an SQLite database: one connection (a file or ":memory:") and every statement
// run on it. Opened without SQLite's own locking, so it must be used by one thread at a time: the
// tracker keeps it behind a lock of its own. Movable, not copyable.
class LocalBuffer {
  public:
    LocalBuffer(sqlite::Database db, BufferInfo info)
        : db_(std::move(db)), info_(std::move(info)) {}
    LocalBuffer(LocalBuffer&&) noexcept = default;
    LocalBuffer& operator=(LocalBuffer&&) noexcept = default;

    // A fresh in-memory buffer for tests and tools: healthy, not persistent. The capture directory
    // (default: the system temporary directory's "quorvin-agent-screenshots") is created.
    static Result<LocalBuffer> open_in_memory(std::filesystem::path capture_dir = {});

    const std::filesystem::path& capture_dir() const { return info_.capture_dir; }
    bool persistent() const { return info_.persistent; }
    bool secondary() const { return info_.secondary; }
    DbState state() const { return info_.state; }
    std::optional<DbProblem> problem() const { return info_.problem; }
    const std::optional<std::string>& moved_aside_path() const { return info_.moved_aside_path; }
    const SalvageCounts& salvage_counts() const { return info_.salvage_counts; }
    const BufferInfo& info() const { return info_; }

    // -- Checkpoint of the running segment.
    // The id of the checkpoint of this workspace and start, if there is one.
    Result<std::optional<std::string>> find_checkpoint_id(std::string_view workspace_id,
                                                          std::int64_t started_at);
    // Writes slot 1, replacing every column; updated_at takes SQLite's clock.
    Status write_checkpoint(const SegmentCheckpoint& checkpoint);
    Status clear_checkpoint();

    // -- Enqueue.
    // Queues a closed segment and removes the checkpoint in one transaction. The id is the
    // checkpoint's when it has the same workspace and start, otherwise a new UUID; a row that
    // already exists under that id is left as it is. Answers the id.
    Result<std::string> enqueue_segment(const NewSegment& segment);
    // Plain inserts: a repeated id (or idempotency key) fails with a constraint error.
    Status enqueue_app_usage(const NewAppUsage& record);
    Status enqueue_screenshot(const NewScreenshot& screenshot);

    // -- Batch reads for the uploaders: the workspace's oldest rows first, at most `limit`.
    // Blocked segments are never returned.
    Result<std::vector<PendingSegment>> pending_segments_batch(std::string_view workspace_id,
                                                               std::int64_t limit);
    Result<std::vector<PendingAppUsage>> pending_app_usage_batch(std::string_view workspace_id,
                                                                 std::int64_t limit);
    Result<std::vector<PendingScreenshot>> pending_screenshots_batch(std::string_view workspace_id,
                                                                     std::int64_t limit);

    // -- Outcome of one upload.
    Status delete_segment(std::string_view id);
    Status fail_segment(std::string_view id, std::string_view error);  // counts an attempt
    Status block_segment(std::string_view id, std::string_view reason);
    Status delete_app_usage(std::string_view id);
    Status fail_app_usage(std::string_view id, std::string_view error);        // counts an attempt
    Status note_app_usage_error(std::string_view id, std::string_view error);  // no attempt
    // Deletes the row, then its file; only a failing delete of the row is reported.
    Status delete_screenshot(std::string_view id);
    Status fail_screenshot(std::string_view id, std::string_view error);        // counts an attempt
    Status note_screenshot_error(std::string_view id, std::string_view error);  // no attempt

    // -- Counts for one workspace.
    Result<std::uint32_t> pending_segment_count(std::string_view workspace_id);
    Result<std::uint32_t> blocked_segment_count(std::string_view workspace_id);
    Result<std::uint32_t> pending_screenshot_count(std::string_view workspace_id);
    Result<std::uint32_t> pending_app_usage_count(std::string_view workspace_id);
    Result<SpoolCounts> spool_counts(std::string_view workspace_id);

    // The connection, for the buffer's own start-up code (salvage, housekeeping).
    sqlite::Database& database() { return db_; }

  private:
    sqlite::Database db_;
    BufferInfo info_;
};

}  // namespace quorvin
