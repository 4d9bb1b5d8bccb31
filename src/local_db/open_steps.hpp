#pragma once

#include <sqlite3.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "local_db/db_state.hpp"
#include "local_db/local_buffer.hpp"
#include "local_db/sqlite.hpp"

// Building blocks of the start-up open, shared by the first open and the salvage.
namespace quorvin::open_steps {

inline constexpr int open_flags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

struct OpenFailure {
    DbProblem problem;
    Error error;
};

// Opens the file, checks it, sets up and checks the schema, creates the capture directory
// "screenshots" beside it. Stops at the first failure and names its problem.
std::expected<sqlite::Database, OpenFailure> open_and_check(const std::filesystem::path& db_path);

// "screenshots" beside the database; the temporary directory's fallback without one.
std::filesystem::path capture_dir_for(const std::optional<std::filesystem::path>& db_path);
std::filesystem::path fallback_capture_dir();

// ":memory:" with the schema and its capture directory created.
Result<sqlite::Database> open_memory(const std::filesystem::path& capture_dir);

// The in-memory buffer a failed open falls back to: state unavailable, problem P.
LocalBuffer in_memory_fallback(DbProblem problem,
                               const std::optional<std::filesystem::path>& db_path,
                               std::optional<std::string> moved_aside_path, bool secondary);

}  // namespace quorvin::open_steps
