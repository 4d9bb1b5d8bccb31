#include "local_db/schema.hpp"

namespace quorvin::schema {
namespace {

// pending_segments starts with its first thirteen columns; the migrations append the rest.
constexpr const char* buffer_tables = R"sql(
CREATE TABLE IF NOT EXISTS pending_segments (
    id TEXT PRIMARY KEY,
    started_at INTEGER NOT NULL,
    ended_at INTEGER NOT NULL,
    app_name TEXT,
    window_title TEXT,
    duration_seconds INTEGER NOT NULL,
    project_id TEXT,
    workspace_id TEXT NOT NULL,
    created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),
    last_attempt_at INTEGER,
    attempt_count INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    blocked_reason TEXT
);
CREATE INDEX IF NOT EXISTS pending_segments_workspace_idx
    ON pending_segments (workspace_id, created_at);
CREATE TABLE IF NOT EXISTS pending_app_usage (
    id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL,
    idempotency_key TEXT NOT NULL,
    started_at INTEGER NOT NULL,
    ended_at INTEGER NOT NULL,
    app_name TEXT NOT NULL,
    window_title TEXT,
    domain TEXT,
    project_id TEXT,
    task_id TEXT,
    time_entry_id TEXT,
    billable INTEGER NOT NULL DEFAULT 0,
    keystroke_count INTEGER NOT NULL DEFAULT 0,
    mouse_event_count INTEGER NOT NULL DEFAULT 0,
    activity_level INTEGER,
    created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),
    last_attempt_at INTEGER,
    attempt_count INTEGER NOT NULL DEFAULT 0,
    last_error TEXT
);
CREATE INDEX IF NOT EXISTS pending_app_usage_workspace_idx
    ON pending_app_usage (workspace_id, created_at);
CREATE UNIQUE INDEX IF NOT EXISTS pending_app_usage_key_uniq
    ON pending_app_usage (idempotency_key);
CREATE TABLE IF NOT EXISTS pending_screenshots (
    id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL,
    captured_at INTEGER NOT NULL,
    captured_timezone TEXT,
    monitor_index INTEGER NOT NULL,
    monitor_name TEXT,
    width_px INTEGER NOT NULL,
    height_px INTEGER NOT NULL,
    file_format TEXT NOT NULL,
    file_path TEXT NOT NULL,
    file_size_bytes INTEGER NOT NULL,
    time_entry_id TEXT,
    created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),
    last_attempt_at INTEGER,
    attempt_count INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    blurred INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS pending_screenshots_workspace_idx
    ON pending_screenshots (workspace_id, created_at);
)sql";

constexpr const char* checkpoint_table = R"sql(
CREATE TABLE IF NOT EXISTS open_segment_checkpoint (
    slot INTEGER PRIMARY KEY CHECK (slot = 1),
    id TEXT NOT NULL,
    workspace_id TEXT NOT NULL,
    project_id TEXT,
    task_id TEXT,
    description TEXT,
    billable INTEGER NOT NULL DEFAULT 0,
    started_at INTEGER NOT NULL,
    ended_at INTEGER NOT NULL,
    app_name TEXT,
    window_title TEXT,
    duration_seconds INTEGER NOT NULL,
    updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now'))
);
)sql";

// In this order; on a new file the first two report a duplicate column.
constexpr std::array<const char*, 5> migrations{
    "ALTER TABLE pending_segments ADD COLUMN blocked_reason TEXT",
    "ALTER TABLE pending_screenshots ADD COLUMN blurred INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE pending_segments ADD COLUMN task_id TEXT",
    "ALTER TABLE pending_segments ADD COLUMN description TEXT",
    "ALTER TABLE pending_segments ADD COLUMN billable INTEGER NOT NULL DEFAULT 0",
};

}  // namespace

Status setup(sqlite::Database& db) {
    // One deferred transaction: a new file is created with one sync instead of one per
    // statement, and an existing one (nothing to write) takes no write lock at all.
    if (auto begun = db.execute_batch("BEGIN"); !begun)
        return begun;
    auto steps = [&]() -> Status {
        if (auto done = db.execute_batch(buffer_tables); !done)
            return done;
        for (const char* migration : migrations) {
            auto done = db.execute_batch(migration);
            if (!done && done.error().message().find("duplicate column name") == std::string::npos)
                return done;
        }
        return db.execute_batch(checkpoint_table);
    };
    auto done = steps();
    if (done)
        done = db.execute_batch("COMMIT");
    if (!done && !sqlite3_get_autocommit(db.handle()))
        (void)db.execute_batch("ROLLBACK");
    return done;
}

Status drop_workspace_indexes(sqlite::Database& db) {
    return db.execute_batch(
        "DROP INDEX IF EXISTS pending_segments_workspace_idx; "
        "DROP INDEX IF EXISTS pending_app_usage_workspace_idx; "
        "DROP INDEX IF EXISTS pending_screenshots_workspace_idx");
}

Status check_columns(sqlite::Database& db) {
    for (const auto& [table, columns] : tables) {
        if (auto stmt = db.prepare(fmt::format("SELECT {} FROM {} LIMIT 0", columns, table));
            !stmt) {
            return std::unexpected(stmt.error());
        }
    }
    return {};
}

}  // namespace quorvin::schema
