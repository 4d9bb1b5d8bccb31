#include "local_db/local_buffer.hpp"

#include <algorithm>
#include <limits>

#include "core/uuid.hpp"

namespace quorvin {
namespace {

constexpr std::string_view insert_segment_sql =
    "INSERT OR IGNORE INTO pending_segments (id, started_at, ended_at, app_name, window_title, "
    "duration_seconds, project_id, task_id, description, workspace_id, billable) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr std::string_view clear_checkpoint_sql = "DELETE FROM open_segment_checkpoint";

std::uint32_t to_count(std::int64_t value) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

Result<std::uint32_t> count(sqlite::Database& db, std::string_view sql,
                            std::string_view workspace_id) {
    auto stmt = db.cached(sql);
    if (!stmt)
        return std::unexpected(stmt.error());
    if (auto bound = stmt->bind(workspace_id); !bound)
        return std::unexpected(bound.error());
    auto row = stmt->step();
    if (!row)
        return std::unexpected(row.error());
    if (!*row)
        return fail(sqlite::plain_error("query returned no rows"));
    auto value = stmt->int64(0);
    if (!value)
        return std::unexpected(value.error());
    return to_count(*value);
}

Status done(Result<std::int64_t> changed) {
    if (!changed)
        return std::unexpected(changed.error());
    return {};
}

// Runs a batch read and decodes each row with `decode`; errors take the given context.
template <class Row, class Decode>
Result<std::vector<Row>> read_batch(sqlite::Database& db, std::string_view sql,
                                    std::string_view workspace_id, std::int64_t limit,
                                    const char* context, Decode decode) {
    auto stmt = db.cached(sql);
    if (!stmt)
        return std::unexpected(stmt.error().context(context));
    if (auto bound = stmt->bind(workspace_id, limit); !bound)
        return std::unexpected(bound.error().context(context));
    std::vector<Row> rows;
    for (;;) {
        auto more = stmt->step();
        if (!more)
            return std::unexpected(more.error().context(context));
        if (!*more)
            return rows;
        Row row;
        if (auto read = decode(*stmt, row); !read)
            return std::unexpected(read.error().context(context));
        rows.push_back(std::move(row));
    }
}

}  // namespace

// ---- Checkpoint ----

Result<std::optional<std::string>> LocalBuffer::find_checkpoint_id(std::string_view workspace_id,
                                                                   std::int64_t started_at) {
    auto stmt = db_.cached(
        "SELECT id FROM open_segment_checkpoint WHERE slot = 1 AND workspace_id = ?1 AND "
        "started_at = ?2");
    if (!stmt)
        return std::unexpected(stmt.error());
    if (auto bound = stmt->bind(workspace_id, started_at); !bound)
        return std::unexpected(bound.error());
    auto row = stmt->step();
    if (!row)
        return std::unexpected(row.error());
    if (!*row)
        return std::optional<std::string>();
    auto id = stmt->text(0);
    if (!id)
        return std::unexpected(id.error());
    return std::optional<std::string>(std::move(*id));
}

Status LocalBuffer::write_checkpoint(const SegmentCheckpoint& c) {
    return done(db_.execute(
        "INSERT INTO open_segment_checkpoint (slot, id, workspace_id, project_id, task_id, "
        "description, billable, started_at, ended_at, app_name, window_title, duration_seconds, "
        "updated_at) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
        "strftime('%s','now')) ON CONFLICT(slot) DO UPDATE SET id = excluded.id, "
        "workspace_id = excluded.workspace_id, project_id = excluded.project_id, "
        "task_id = excluded.task_id, description = excluded.description, "
        "billable = excluded.billable, started_at = excluded.started_at, "
        "ended_at = excluded.ended_at, app_name = excluded.app_name, "
        "window_title = excluded.window_title, duration_seconds = excluded.duration_seconds, "
        "updated_at = excluded.updated_at",
        c.id, c.workspace_id, c.project_id, c.task_id, c.description, c.billable, c.started_at,
        c.ended_at, c.app_name, c.window_title, c.duration_seconds));
}

Status LocalBuffer::clear_checkpoint() {
    return done(db_.execute(clear_checkpoint_sql));
}

// ---- Enqueue ----

Result<std::string> LocalBuffer::enqueue_segment(const NewSegment& s) {
    auto found = find_checkpoint_id(s.workspace_id, s.started_at);
    if (!found)
        return std::unexpected(found.error());
    std::string id = *found ? std::move(**found) : new_uuid_v4();

    auto tx = sqlite::Transaction::begin(db_);
    if (!tx)
        return std::unexpected(tx.error());
    if (auto inserted = db_.execute(insert_segment_sql, id, s.started_at, s.ended_at, s.app_name,
                                    s.window_title, s.duration_seconds, s.project_id, s.task_id,
                                    s.description, s.workspace_id, s.billable);
        !inserted) {
        return std::unexpected(inserted.error());
    }
    if (auto cleared = db_.execute(clear_checkpoint_sql); !cleared)
        return std::unexpected(cleared.error());
    if (auto committed = tx->commit(); !committed)
        return std::unexpected(committed.error());
    return id;
}

Status LocalBuffer::enqueue_app_usage(const NewAppUsage& r) {
    return done(db_.execute(
        "INSERT INTO pending_app_usage (id, workspace_id, idempotency_key, started_at, ended_at, "
        "app_name, window_title, domain, project_id, task_id, time_entry_id, billable, "
        "keystroke_count, mouse_event_count, activity_level) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
        r.id, r.workspace_id, r.idempotency_key, r.started_at, r.ended_at, r.app_name,
        r.window_title, r.domain, r.project_id, r.task_id, r.time_entry_id, r.billable,
        r.keystroke_count, r.mouse_event_count, r.activity_level));
}

Status LocalBuffer::enqueue_screenshot(const NewScreenshot& s) {
    return done(db_.execute(
        "INSERT INTO pending_screenshots (id, workspace_id, captured_at, captured_timezone, "
        "monitor_index, monitor_name, width_px, height_px, file_format, file_path, "
        "file_size_bytes, time_entry_id, blurred) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
        s.id, s.workspace_id, s.captured_at, s.captured_timezone, s.monitor_index, s.monitor_name,
        s.width_px, s.height_px, s.file_format, s.file_path, s.file_size_bytes, s.time_entry_id,
        s.blurred));
}

// ---- Batch reads ----

Result<std::vector<PendingSegment>> LocalBuffer::pending_segments_batch(
    std::string_view workspace_id, std::int64_t limit) {
    return read_batch<PendingSegment>(
        db_,
        "SELECT id, workspace_id, project_id, started_at, ended_at, app_name, window_title, "
        "duration_seconds, attempt_count, last_error, task_id, description, billable "
        "FROM pending_segments WHERE workspace_id = ?1 AND blocked_reason IS NULL "
        "ORDER BY created_at LIMIT ?2",
        workspace_id, limit, "reading pending segments",
        [](const sqlite::Statement& stmt, PendingSegment& r) {
            return stmt.read_columns(r.id, r.workspace_id, r.project_id, r.started_at, r.ended_at,
                                     r.app_name, r.window_title, r.duration_seconds,
                                     r.attempt_count, r.last_error, r.task_id, r.description,
                                     r.billable);
        });
}

Result<std::vector<PendingAppUsage>> LocalBuffer::pending_app_usage_batch(
    std::string_view workspace_id, std::int64_t limit) {
    return read_batch<PendingAppUsage>(
        db_,
        "SELECT id, workspace_id, idempotency_key, started_at, ended_at, app_name, window_title, "
        "domain, project_id, task_id, time_entry_id, billable, keystroke_count, "
        "mouse_event_count, activity_level, attempt_count, last_error "
        "FROM pending_app_usage WHERE workspace_id = ?1 ORDER BY created_at LIMIT ?2",
        workspace_id, limit, "reading pending app usage",
        [](const sqlite::Statement& stmt, PendingAppUsage& r) {
            return stmt.read_columns(r.id, r.workspace_id, r.idempotency_key, r.started_at,
                                     r.ended_at, r.app_name, r.window_title, r.domain, r.project_id,
                                     r.task_id, r.time_entry_id, r.billable, r.keystroke_count,
                                     r.mouse_event_count, r.activity_level, r.attempt_count,
                                     r.last_error);
        });
}

Result<std::vector<PendingScreenshot>> LocalBuffer::pending_screenshots_batch(
    std::string_view workspace_id, std::int64_t limit) {
    return read_batch<PendingScreenshot>(
        db_,
        "SELECT id, workspace_id, captured_at, captured_timezone, monitor_index, monitor_name, "
        "width_px, height_px, file_format, file_path, file_size_bytes, time_entry_id, "
        "attempt_count, last_error, blurred "
        "FROM pending_screenshots WHERE workspace_id = ?1 ORDER BY created_at LIMIT ?2",
        workspace_id, limit, "reading pending screenshots",
        [](const sqlite::Statement& stmt, PendingScreenshot& r) {
            return stmt.read_columns(r.id, r.workspace_id, r.captured_at, r.captured_timezone,
                                     r.monitor_index, r.monitor_name, r.width_px, r.height_px,
                                     r.file_format, r.file_path, r.file_size_bytes, r.time_entry_id,
                                     r.attempt_count, r.last_error, r.blurred);
        });
}

// ---- Outcome of one upload ----

namespace {

// The attempt bookkeeping is the same on the buffer's three tables; only a counted failure moves
// attempt_count, which the uploaders' retry limits read.
std::string attempt_sql(std::string_view table, bool counted) {
    return fmt::format(
        "UPDATE {} SET {}last_attempt_at = strftime('%s','now'), last_error = ?2 WHERE id = ?1",
        table, counted ? "attempt_count = attempt_count + 1, " : "");
}

std::string delete_sql(std::string_view table) {
    return fmt::format("DELETE FROM {} WHERE id = ?1", table);
}

}  // namespace

Status LocalBuffer::delete_segment(std::string_view id) {
    return done(db_.execute(delete_sql("pending_segments"), id));
}

Status LocalBuffer::fail_segment(std::string_view id, std::string_view error) {
    return done(db_.execute(attempt_sql("pending_segments", true), id, error));
}

Status LocalBuffer::block_segment(std::string_view id, std::string_view reason) {
    return done(
        db_.execute("UPDATE pending_segments SET blocked_reason = ?2, "
                    "last_attempt_at = strftime('%s','now'), last_error = ?2 WHERE id = ?1",
                    id, reason));
}

Status LocalBuffer::delete_app_usage(std::string_view id) {
    return done(db_.execute(delete_sql("pending_app_usage"), id));
}

Status LocalBuffer::fail_app_usage(std::string_view id, std::string_view error) {
    return done(db_.execute(attempt_sql("pending_app_usage", true), id, error));
}

Status LocalBuffer::note_app_usage_error(std::string_view id, std::string_view error) {
    return done(db_.execute(attempt_sql("pending_app_usage", false), id, error));
}

Status LocalBuffer::delete_screenshot(std::string_view id) {
    std::optional<std::string> path;
    if (auto stmt = db_.cached("SELECT file_path FROM pending_screenshots WHERE id = ?1")) {
        if (stmt->bind(id) && stmt->step().value_or(false)) {
            if (auto text = stmt->text(0))
                path = std::move(*text);
        }
    }
    if (auto deleted = db_.execute(delete_sql("pending_screenshots"), id); !deleted)
        return std::unexpected(deleted.error());
    if (path) {
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
    return {};
}

Status LocalBuffer::fail_screenshot(std::string_view id, std::string_view error) {
    return done(db_.execute(attempt_sql("pending_screenshots", true), id, error));
}

Status LocalBuffer::note_screenshot_error(std::string_view id, std::string_view error) {
    return done(db_.execute(attempt_sql("pending_screenshots", false), id, error));
}

// ---- Counts ----

// The two segment counts read every row of the table in order (NOT INDEXED): through the
// workspace index each row would cost a seek into the table for its blocked_reason, which makes
// the count of a long queue several times slower, and it runs after every drain.
Result<std::uint32_t> LocalBuffer::pending_segment_count(std::string_view workspace_id) {
    return count(db_,
                 "SELECT COUNT(*) FROM pending_segments NOT INDEXED WHERE workspace_id = ?1 AND "
                 "blocked_reason IS NULL",
                 workspace_id);
}

Result<std::uint32_t> LocalBuffer::blocked_segment_count(std::string_view workspace_id) {
    return count(db_,
                 "SELECT COUNT(*) FROM pending_segments NOT INDEXED WHERE workspace_id = ?1 AND "
                 "blocked_reason IS NOT NULL",
                 workspace_id);
}

Result<std::uint32_t> LocalBuffer::pending_screenshot_count(std::string_view workspace_id) {
    return count(db_, "SELECT COUNT(*) FROM pending_screenshots WHERE workspace_id = ?1",
                 workspace_id);
}

Result<std::uint32_t> LocalBuffer::pending_app_usage_count(std::string_view workspace_id) {
    return count(db_, "SELECT COUNT(*) FROM pending_app_usage WHERE workspace_id = ?1",
                 workspace_id);
}

Result<SpoolCounts> LocalBuffer::spool_counts(std::string_view workspace_id) {
    SpoolCounts counts;
    for (auto [member, query] : {
             std::pair{&SpoolCounts::segments, &LocalBuffer::pending_segment_count},
             std::pair{&SpoolCounts::blocked, &LocalBuffer::blocked_segment_count},
             std::pair{&SpoolCounts::screenshots, &LocalBuffer::pending_screenshot_count},
             std::pair{&SpoolCounts::app_usage, &LocalBuffer::pending_app_usage_count},
         }) {
        auto value = (this->*query)(workspace_id);
        if (!value)
            return std::unexpected(value.error());
        counts.*member = *value;
    }
    return counts;
}

}  // namespace quorvin
