#pragma once

#include <array>
#include <string_view>

#include "core/error.hpp"
#include "local_db/sqlite.hpp"

namespace quorvin::schema {

// The full column lists, in table order; the column check and the salvage read them.
inline constexpr std::string_view segment_columns =
    "id, started_at, ended_at, app_name, window_title, duration_seconds, project_id, "
    "workspace_id, created_at, last_attempt_at, attempt_count, last_error, blocked_reason, "
    "task_id, description, billable";
inline constexpr std::string_view app_usage_columns =
    "id, workspace_id, idempotency_key, started_at, ended_at, app_name, window_title, domain, "
    "project_id, task_id, time_entry_id, billable, keystroke_count, mouse_event_count, "
    "activity_level, created_at, last_attempt_at, attempt_count, last_error";
inline constexpr std::string_view screenshot_columns =
    "id, workspace_id, captured_at, captured_timezone, monitor_index, monitor_name, width_px, "
    "height_px, file_format, file_path, file_size_bytes, time_entry_id, created_at, "
    "last_attempt_at, attempt_count, last_error, blurred";
inline constexpr std::string_view checkpoint_columns =
    "slot, id, workspace_id, project_id, task_id, description, billable, started_at, ended_at, "
    "app_name, window_title, duration_seconds, updated_at";

struct TableColumns {
    std::string_view table;
    std::string_view columns;
};
inline constexpr std::array<TableColumns, 4> tables{{
    {"pending_segments", segment_columns},
    {"pending_app_usage", app_usage_columns},
    {"pending_screenshots", screenshot_columns},
    {"open_segment_checkpoint", checkpoint_columns},
}};

// Creates what is missing and adds the columns that older files lack. Idempotent; rows already
// queued are kept. Fails with the SQLite error of the first step that fails.
Status setup(sqlite::Database& db);

// Drops the workspace indexes, which setup() builds again: a bulk load into the tables is
// faster without them, and one index built from the loaded rows is cheaper than every insert.
Status drop_workspace_indexes(sqlite::Database& db);

// Proves that every column any statement names exists: "SELECT <all> FROM <table> LIMIT 0".
Status check_columns(sqlite::Database& db);

}  // namespace quorvin::schema
