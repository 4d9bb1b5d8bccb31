#include "local_db/salvage.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "core/handoff.hpp"
#include "local_db/open_steps.hpp"
#include "local_db/schema.hpp"

namespace quorvin::salvage {
namespace fs = std::filesystem;
namespace {

using std::int64_t;
// Rows own their text: they are read on one thread and written on another.
using OptText = std::optional<std::string>;
using OptInt = std::optional<int64_t>;

constexpr std::array<std::string_view, 3> companion_suffixes{"-journal", "-wal", "-shm"};
constexpr int64_t earliest_start = 1577836799;  // rows must start from 2020-01-01 on
constexpr int64_t max_rows_per_pass = 200000;
constexpr std::size_t kept_moved_aside = 5;
// How many rows go from the reading thread to the writing one at a time, and how many such
// batches may wait.
constexpr std::size_t batch_rows = 512;
constexpr std::size_t batches_ahead = 4;

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    return fs::path(path.string() + std::string(suffix));
}

bool path_taken(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool present(const OptText& text) {
    if (!text)
        return false;
    return text->find_first_not_of(" \t\n\r\f\v") != std::string_view::npos;
}

// What the copy of one table needs to know about "now" and the capture directory.
struct Limits {
    int64_t latest;  // now + one hour: no row may end later
    fs::path capture_dir;
};

// Each table: decode a row of "SELECT <all columns>", check it, bind the salvage insert.
// Decoding refuses wrong types and NULLs in columns the insert cannot default.
struct SegmentRow {
    OptText id;
    int64_t started_at, ended_at;
    OptText app_name, window_title;
    int64_t duration_seconds;
    OptText project_id, workspace_id;
    OptInt created_at, last_attempt_at, attempt_count;
    OptText last_error, blocked_reason, task_id, description;
    OptInt billable;

    Status read(const sqlite::Statement& s) {
        return s.read_columns(id, started_at, ended_at, app_name, window_title, duration_seconds,
                              project_id, workspace_id, created_at, last_attempt_at, attempt_count,
                              last_error, blocked_reason, task_id, description, billable);
    }
    bool plausible(const Limits& limits) const {
        // Wide arithmetic: damaged rows may hold values near the integer limits.
        const __int128 drift = static_cast<__int128>(ended_at) - started_at - duration_seconds;
        return present(id) && present(workspace_id) && started_at > earliest_start &&
               ended_at >= started_at && ended_at <= limits.latest && duration_seconds >= 0 &&
               drift <= 1 && drift >= -1;
    }
    Status bind(sqlite::Statement& insert) const {
        return insert.bind(id, started_at, ended_at, app_name, window_title, duration_seconds,
                           project_id, workspace_id, created_at, last_attempt_at, attempt_count,
                           last_error, blocked_reason, task_id, description, billable);
    }
};

struct AppUsageRow {
    OptText id, workspace_id, idempotency_key;
    int64_t started_at, ended_at;
    OptText app_name, window_title, domain, project_id, task_id, time_entry_id;
    OptInt billable, keystroke_count, mouse_event_count, activity_level, created_at,
        last_attempt_at, attempt_count;
    OptText last_error;

    Status read(const sqlite::Statement& s) {
        return s.read_columns(id, workspace_id, idempotency_key, started_at, ended_at, app_name,
                              window_title, domain, project_id, task_id, time_entry_id, billable,
                              keystroke_count, mouse_event_count, activity_level, created_at,
                              last_attempt_at, attempt_count, last_error);
    }
    bool plausible(const Limits& limits) const {
        return present(id) && present(workspace_id) && present(idempotency_key) &&
               present(app_name) && started_at > earliest_start && ended_at >= started_at &&
               ended_at <= limits.latest && static_cast<__int128>(ended_at) - started_at <= 86400 &&
               keystroke_count.value_or(0) >= 0 && mouse_event_count.value_or(0) >= 0;
    }
    Status bind(sqlite::Statement& insert) const {
        // The counters were judged with NULL read as 0; they are written the same way.
        return insert.bind(id, workspace_id, idempotency_key, started_at, ended_at, app_name,
                           window_title, domain, project_id, task_id, time_entry_id, billable,
                           keystroke_count.value_or(0), mouse_event_count.value_or(0),
                           activity_level, created_at, last_attempt_at, attempt_count, last_error);
    }
};

struct ScreenshotRow {
    OptText id, workspace_id;
    int64_t captured_at;
    OptText captured_timezone;
    OptInt monitor_index;
    OptText monitor_name;
    OptInt width_px, height_px;
    OptText file_format, file_path;
    int64_t file_size_bytes;
    OptText time_entry_id;
    OptInt created_at, last_attempt_at, attempt_count;
    OptText last_error;
    OptInt blurred;

    Status read(const sqlite::Statement& s) {
        return s.read_columns(id, workspace_id, captured_at, captured_timezone, monitor_index,
                              monitor_name, width_px, height_px, file_format, file_path,
                              file_size_bytes, time_entry_id, created_at, last_attempt_at,
                              attempt_count, last_error, blurred);
    }
    // The row must still point at its own capture file: in the capture directory, named after
    // the id, a regular file of the recorded size.
    bool plausible(const Limits& limits) const {
        if (!present(id) || !present(workspace_id) || !file_path || captured_at <= earliest_start ||
            captured_at > limits.latest) {
            return false;
        }
        std::error_code ec;
        const fs::path file = fs::canonical(fs::path(*file_path), ec);
        if (ec || file.parent_path() != limits.capture_dir ||
            file.filename() != fs::path(std::string(*id) + ".jpg")) {
            return false;
        }
        if (!fs::is_regular_file(file, ec) || ec)
            return false;
        const auto size = fs::file_size(file, ec);
        return !ec && file_size_bytes >= 0 && size == static_cast<std::uintmax_t>(file_size_bytes);
    }
    Status bind(sqlite::Statement& insert) const {
        return insert.bind(id, workspace_id, captured_at, captured_timezone, monitor_index,
                           monitor_name, width_px, height_px, file_format, file_path,
                           file_size_bytes, time_entry_id, created_at, last_attempt_at,
                           attempt_count, last_error, blurred);
    }
};

struct CheckpointRow {
    OptInt slot;
    std::string id, workspace_id;
    OptText project_id, task_id, description;
    OptInt billable;
    int64_t started_at, ended_at;
    OptText app_name, window_title;
    int64_t duration_seconds;
    OptInt updated_at;

    Status read(const sqlite::Statement& s) {
        return s.read_columns(slot, id, workspace_id, project_id, task_id, description, billable,
                              started_at, ended_at, app_name, window_title, duration_seconds,
                              updated_at);
    }
    // Judged when the checkpoint is recovered, not here.
    bool plausible(const Limits&) const { return true; }
    Status bind(sqlite::Statement& insert) const {
        return insert.bind(id, workspace_id, project_id, task_id, description, billable, started_at,
                           ended_at, app_name, window_title, duration_seconds, updated_at);
    }
};

constexpr std::string_view insert_segment =
    "INSERT OR IGNORE INTO pending_segments (id, started_at, ended_at, app_name, window_title, "
    "duration_seconds, project_id, workspace_id, created_at, last_attempt_at, attempt_count, "
    "last_error, blocked_reason, task_id, description, billable) VALUES (?1, ?2, ?3, ?4, ?5, "
    "?6, ?7, ?8, COALESCE(?9, strftime('%s','now')), ?10, COALESCE(?11, 0), ?12, ?13, ?14, ?15, "
    "COALESCE(?16, 0))";
constexpr std::string_view insert_app_usage =
    "INSERT OR IGNORE INTO pending_app_usage (id, workspace_id, idempotency_key, started_at, "
    "ended_at, app_name, window_title, domain, project_id, task_id, time_entry_id, billable, "
    "keystroke_count, mouse_event_count, activity_level, created_at, last_attempt_at, "
    "attempt_count, last_error) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
    "COALESCE(?12, 0), ?13, ?14, ?15, COALESCE(?16, strftime('%s','now')), ?17, "
    "COALESCE(?18, 0), ?19)";
constexpr std::string_view insert_screenshot =
    "INSERT OR IGNORE INTO pending_screenshots (id, workspace_id, captured_at, captured_timezone, "
    "monitor_index, monitor_name, width_px, height_px, file_format, file_path, file_size_bytes, "
    "time_entry_id, created_at, last_attempt_at, attempt_count, last_error, blurred) VALUES (?1, "
    "?2, ?3, ?4, COALESCE(?5, 0), ?6, COALESCE(?7, 0), COALESCE(?8, 0), COALESCE(?9, 'jpeg'), "
    "?10, ?11, ?12, COALESCE(?13, strftime('%s','now')), ?14, COALESCE(?15, 0), ?16, "
    "COALESCE(?17, 0))";
constexpr std::string_view insert_checkpoint =
    "INSERT OR IGNORE INTO open_segment_checkpoint (slot, id, workspace_id, project_id, task_id, "
    "description, billable, started_at, ended_at, app_name, window_title, duration_seconds, "
    "updated_at) VALUES (1, ?1, ?2, ?3, ?4, ?5, COALESCE(?6, 0), ?7, ?8, ?9, ?10, ?11, "
    "COALESCE(?12, strftime('%s','now')))";

// The select list for a table of the damaged file. A file damaged before this version could
// migrate it lacks the newer columns; they are read as NULL (their defaults apply) rather than
// losing every row of the table. When the layout cannot be read, the full list is used as is.
std::string readable_columns(sqlite::Database& source, std::string_view table,
                             std::string_view columns) {
    std::vector<std::string> present;
    if (auto info =
            source.prepare(fmt::format("SELECT name FROM pragma_table_info('{}')", table))) {
        for (auto more = info->step(); more && *more; more = info->step()) {
            if (auto name = info->text(0))
                present.push_back(std::move(*name));
        }
    }
    if (present.empty())
        return std::string(columns);
    std::string list;
    for (std::size_t start = 0; start < columns.size();) {
        auto end = columns.find(", ", start);
        if (end == std::string_view::npos)
            end = columns.size();
        const std::string name(columns.substr(start, end - start));
        list += list.empty() ? "" : ", ";
        list += std::ranges::find(present, name) != present.end() ? name : "NULL";
        start = end + 2;
    }
    return list;
}

// Writes one accepted row; answers whether it was inserted (a duplicate is ignored).
template <class Row>
Result<bool> insert_row(sqlite::Database& target, sqlite::Statement& insert, const Row& row) {
    auto result = row.bind(insert);
    if (result)
        result = insert.run();
    sqlite3_reset(insert.handle());
    if (!result)
        return std::unexpected(result.error());
    return sqlite3_changes64(target.handle()) > 0;
}

// Reads one table of the moved-aside file, forward then backward, and hands on the plausible
// rows in batches. A pass stops at the first row it cannot step over (the damaged page); the
// other direction then reaches the rows beyond it; a table read to its end needs no second pass.
template <class Row>
void read_table(sqlite::Database& source, std::string_view table, std::string_view columns,
                const Limits& limits, Handoff<std::vector<Row>>& out) {
    std::vector<Row> batch;
    for (std::string_view direction : {"ASC", "DESC"}) {
        auto read =
            source.prepare(fmt::format("SELECT {} FROM {} ORDER BY rowid {}",
                                       readable_columns(source, table, columns), table, direction));
        if (!read)
            break;  // the table cannot be read at all
        bool reached_end = false;
        for (int64_t n = 0; n < max_rows_per_pass; ++n) {
            auto more = read->step();
            // An error is the damaged page: the other direction reads on from the far end.
            if (!more || !*more) {
                reached_end = more.has_value();
                break;
            }
            Row row;
            if (!row.read(*read) || !row.plausible(limits))
                continue;
            batch.push_back(std::move(row));
            if (batch.size() == batch_rows && !out.push(std::exchange(batch, {})))
                return;  // the writer has stopped
        }
        // Read to its end without an error: the other direction would walk the same cells.
        if (reached_end)
            break;
    }
    if (!batch.empty())
        out.push(std::move(batch));
}

// One table copied in one transaction on the new file. The rows are read and judged on a
// thread of their own while this one inserts those read before: reading the damaged file takes
// about a third of the copy, and a second core takes it off the inserts. Answers the rows
// inserted.
template <class Row>
std::uint32_t copy_table(sqlite::Database& source, sqlite::Database& target, std::string_view table,
                         std::string_view columns, std::string_view insert_sql,
                         const Limits& limits) {
    auto tx = sqlite::Transaction::begin(target);
    auto insert = target.prepare(insert_sql);
    if (!tx || !insert)
        return 0;
    Handoff<std::vector<Row>> rows(batches_ahead);
    std::jthread reader([&] {
        read_table<Row>(source, table, columns, limits, rows);
        rows.finish();
    });
    std::uint32_t inserted = 0;
    while (auto batch = rows.pop()) {
        for (const Row& row : *batch) {
            auto added = insert_row(target, *insert, row);
            if (added && *added)
                ++inserted;
            // A failure that ended the whole transaction (disk full, I/O) ends this table.
            if (!added && sqlite3_get_autocommit(target.handle())) {
                rows.close();
                return 0;
            }
        }
    }
    reader.join();
    insert = sqlite::Statement();
    if (!tx->commit())
        return 0;
    return inserted;
}

std::optional<std::int64_t> pragma_int(sqlite::Database& db, std::string_view name) {
    auto stmt = db.prepare(fmt::format("PRAGMA {}", name));
    if (!stmt || !stmt->step().value_or(false))
        return std::nullopt;
    auto value = stmt->int64(0);
    return value ? std::optional(*value) : std::nullopt;
}

// Flushes a file's written pages to the disk (any descriptor of the file will do).
void sync_file(const char* path) {
    if (path == nullptr || *path == '\0')
        return;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

bool rename_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

}  // namespace

fs::path choose_moved_aside_path(const fs::path& db_path, SystemTime now) {
    const std::time_t seconds = static_cast<std::time_t>(unix_seconds(now));
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = db_path.string() + ".corrupt-" + stamp;
    for (int counter = 1;; ++counter) {
        const fs::path candidate =
            counter == 1 ? fs::path(base) : fs::path(fmt::format("{}-{}", base, counter));
        const bool taken =
            path_taken(candidate) || std::ranges::any_of(companion_suffixes, [&](auto suffix) {
                return path_taken(with_suffix(candidate, suffix));
            });
        if (!taken)
            return candidate;
    }
}

SalvageCounts copy_back(sqlite::Database& target, const fs::path& moved_aside,
                        const fs::path& capture_dir, int64_t now) {
    auto source =
        sqlite::Database::open(moved_aside.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!source)
        return {};
    // Lets a truncated file be read up to its end instead of refusing it whole (its header
    // promises more pages than there are). The connection is read-only: nothing is written.
    (void)source->execute_batch("PRAGMA writable_schema=ON");
    std::error_code ec;
    Limits limits{.latest = now + 3600, .capture_dir = fs::canonical(capture_dir, ec)};
    if (ec)
        limits.capture_dir = capture_dir;

    // A bulk load into a nearly empty file: a rollback journal only has to save the few pages
    // that already exist, where the write-ahead log would write every new page twice. No commit
    // (nor a page cache spill) waits for the disk: the file is synced once, when the load is
    // done and before the buffer is handed out. A larger page cache keeps the id index in
    // memory, and the workspace indexes are built once the rows are in. All go back to the
    // buffer's settings afterwards.
    const std::int64_t cache_size = pragma_int(target, "cache_size").value_or(-2000);
    const std::int64_t synchronous = pragma_int(target, "synchronous").value_or(2);
    (void)target.execute_batch(
        "PRAGMA cache_size=-16384; PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF");
    (void)schema::drop_workspace_indexes(target);
    SalvageCounts counts;
    counts.segments = copy_table<SegmentRow>(*source, target, "pending_segments",
                                             schema::segment_columns, insert_segment, limits);
    counts.app_usage = copy_table<AppUsageRow>(*source, target, "pending_app_usage",
                                               schema::app_usage_columns, insert_app_usage, limits);
    counts.screenshots =
        copy_table<ScreenshotRow>(*source, target, "pending_screenshots",
                                  schema::screenshot_columns, insert_screenshot, limits);
    counts.checkpoint =
        copy_table<CheckpointRow>(*source, target, "open_segment_checkpoint",
                                  schema::checkpoint_columns, insert_checkpoint, limits);
    (void)schema::setup(target);  // the indexes again
    sync_file(sqlite3_db_filename(target.handle(), "main"));
    (void)target.execute_batch(
        fmt::format("PRAGMA synchronous={}; PRAGMA journal_mode=WAL; "
                    "PRAGMA cache_size={}",
                    synchronous, cache_size));
    return counts;
}

void prune_moved_aside(const fs::path& db_path) {
    const std::string prefix = db_path.filename().string() + ".corrupt-";
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(db_path.parent_path(), ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        const bool companion = std::ranges::any_of(
            companion_suffixes, [&](auto suffix) { return name.ends_with(suffix); });
        if (name.starts_with(prefix) && !companion)
            names.push_back(std::move(name));
    }
    if (names.size() <= kept_moved_aside)
        return;
    std::ranges::sort(names);
    for (std::size_t i = 0; i + kept_moved_aside < names.size(); ++i) {
        const fs::path old = db_path.parent_path() / names[i];
        fs::remove(old, ec);
        for (auto suffix : companion_suffixes)
            fs::remove(with_suffix(old, suffix), ec);
    }
}

LocalBuffer salvage_damaged(const fs::path& db_path, DbProblem problem, const Clock& clock) {
    const fs::path moved = choose_moved_aside_path(db_path, clock.now());
    if (!rename_file(db_path, moved))
        return open_steps::in_memory_fallback(problem, db_path, std::nullopt, false);

    // The companions follow the main file. When one cannot, everything moved so far goes back,
    // so the file left in place keeps its journal and its write-ahead log.
    std::vector<std::string_view> followed;
    for (auto suffix : companion_suffixes) {
        if (!path_taken(with_suffix(db_path, suffix)))
            continue;
        if (rename_file(with_suffix(db_path, suffix), with_suffix(moved, suffix))) {
            followed.push_back(suffix);
            continue;
        }
        rename_file(moved, db_path);
        for (auto back : followed)
            rename_file(with_suffix(moved, back), with_suffix(db_path, back));
        return open_steps::in_memory_fallback(problem, db_path, std::nullopt, false);
    }

    auto db = open_steps::open_and_check(db_path);
    if (!db)
        return open_steps::in_memory_fallback(problem, db_path, moved.string(), false);

    const fs::path capture_dir = open_steps::capture_dir_for(db_path);
    const SalvageCounts counts = copy_back(*db, moved, capture_dir, unix_seconds(clock.now()));
    prune_moved_aside(db_path);
    return LocalBuffer(std::move(*db), BufferInfo{.capture_dir = capture_dir,
                                                  .persistent = true,
                                                  .secondary = false,
                                                  .state = DbState::recovered,
                                                  .problem = problem,
                                                  .moved_aside_path = moved.string(),
                                                  .salvage_counts = counts});
}

}  // namespace quorvin::salvage
