#include "local_db/open_steps.hpp"

#include <stdexcept>

#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/private_file.hpp"
#include "local_db/schema.hpp"

namespace quorvin::open_steps {
namespace fs = std::filesystem;
namespace {

std::unexpected<OpenFailure> failure(Error error) {
    const DbProblem problem = classify_sqlite_code(error.code());
    return std::unexpected(OpenFailure{problem, std::move(error)});
}

std::unexpected<OpenFailure> failure(DbProblem problem, Error error) {
    return std::unexpected(OpenFailure{problem, std::move(error)});
}

// "ok", or whatever the first row of the quick check says.
std::expected<void, OpenFailure> quick_check(sqlite::Database& db) {
    auto stmt = db.prepare("PRAGMA quick_check");
    if (!stmt)
        return failure(stmt.error());
    auto row = stmt->step();
    if (!row)
        return failure(row.error());
    if (!*row)
        return failure(DbProblem::IntegrityCheckFailed, sqlite::plain_error("quick_check: no row"));
    auto verdict = stmt->text(0);
    if (!verdict || *verdict != "ok") {
        return failure(DbProblem::IntegrityCheckFailed,
                       sqlite::plain_error(verdict ? *verdict : verdict.error().message()));
    }
    return {};
}

// Write-ahead log with synchronous=FULL: a commit appends its pages to the WAL and syncs that
// one file, so every queued row survives a power cut (synchronous=NORMAL would give up the last
// commits on power loss; only the drains' row outcomes, which a re-send repairs, are committed
// that way, sqlite::UnsyncedCommits), while a commit costs one fsync instead of the rollback
// journal's several syncs and
// its journal create/delete. Readers and the writer also stop blocking each other, which lets a
// second process read while the primary drains. A file system that cannot do WAL keeps its
// rollback journal; the switch is tuning, so its failure is not a problem of the file.
void tune_durable_wal(sqlite::Database& db) {
    (void)db.execute_batch("PRAGMA journal_mode=WAL");
    (void)db.execute_batch("PRAGMA synchronous=FULL");
}

}  // namespace

std::expected<sqlite::Database, OpenFailure> open_and_check(const fs::path& db_path) {
    // SQLite creates a new file, and later its journal and write-ahead log, with the umask's
    // mode; made here first as 0600, the companions take the same mode from it.
    (void)ensure_private_file(db_path);
    auto db = sqlite::Database::open(db_path.string(), open_flags);
    if (!db)
        return failure(db.error());
    // SQLite quietly falls back to read-only when the file cannot be opened for writing; every
    // later write would then fail. Such a file is not usable as the buffer.
    if (sqlite3_db_readonly(db->handle(), "main") == 1) {
        return failure(Error(fmt::format("{} cannot be opened for writing", db_path.string()),
                             SQLITE_READONLY));
    }
    sqlite3_busy_timeout(db->handle(), 3000);
    if (auto checked = quick_check(*db); !checked)
        return std::unexpected(checked.error());
    tune_durable_wal(*db);
    if (auto schema = schema::setup(*db); !schema)
        return failure(schema.error());
    if (auto columns = schema::check_columns(*db); !columns)
        return failure(DbProblem::SchemaUnusable, columns.error());
    if (auto dir = create_dir_all(capture_dir_for(db_path)); !dir)
        return failure(DbProblem::Inaccessible, dir.error());
    return std::move(*db);
}

fs::path fallback_capture_dir() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec)
        tmp = "/tmp";
    return tmp / "quorvin-agent-screenshots";
}

fs::path capture_dir_for(const std::optional<fs::path>& db_path) {
    if (db_path && !db_path->parent_path().empty())
        return db_path->parent_path() / "screenshots";
    return fallback_capture_dir();
}

Result<sqlite::Database> open_memory(const fs::path& capture_dir) {
    auto db = sqlite::Database::open(":memory:", open_flags);
    if (!db)
        return db;
    if (auto schema = schema::setup(*db); !schema)
        return std::unexpected(schema.error());
    if (auto dir = create_dir_all(capture_dir); !dir)
        return std::unexpected(dir.error());
    return db;
}

LocalBuffer in_memory_fallback(DbProblem problem, const std::optional<fs::path>& db_path,
                               std::optional<std::string> moved_aside_path, bool secondary) {
    BufferInfo info{.capture_dir = capture_dir_for(db_path),
                    .persistent = false,
                    .secondary = secondary,
                    .state = DbState::unavailable,
                    .problem = problem,
                    .moved_aside_path = std::move(moved_aside_path),
                    .salvage_counts = {}};
    auto db = open_memory(info.capture_dir);
    if (!db) {
        info.capture_dir = fallback_capture_dir();
        db = open_memory(info.capture_dir);
    }
    if (!db) {
        // Without even a capture directory the agent can still track time; the screenshot
        // loop reports its own write failures. Only a database that cannot exist stops start-up.
        log::get(log::tracker)
            .error("in-memory database could not be prepared: {}", db.error().chain());
        db = sqlite::Database::open(":memory:", open_flags);
        if (db) {
            if (auto schema = schema::setup(*db); !schema)
                db = std::unexpected(schema.error());
        }
        if (!db) {
            throw std::runtime_error("local buffer unavailable, even in memory: " +
                                     db.error().chain());
        }
    }
    return LocalBuffer(std::move(*db), std::move(info));
}

}  // namespace quorvin::open_steps

namespace quorvin {

Result<LocalBuffer> LocalBuffer::open_in_memory(std::filesystem::path capture_dir) {
    if (capture_dir.empty())
        capture_dir = open_steps::fallback_capture_dir();
    auto db = open_steps::open_memory(capture_dir);
    if (!db)
        return std::unexpected(db.error());
    BufferInfo info;
    info.capture_dir = std::move(capture_dir);
    return LocalBuffer(std::move(*db), std::move(info));
}

}  // namespace quorvin
