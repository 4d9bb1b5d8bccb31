#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "local_db/salvage.hpp"
#include "local_db/schema.hpp"

// The copy of a damaged buffer's rows into the new one.
namespace quorvin::salvage {
namespace fs = std::filesystem;
namespace {

using std::int64_t;

constexpr int64_t earliest_start = 1577836799;  // rows must start from 2020-01-01 on
constexpr int64_t max_rows_per_pass = 200000;
constexpr std::string_view damaged_schema = "damaged";

// What a table's rows must be to be copied back, and what is written for them. `kinds` has one
// letter per column: 'I' an integer, 'i' an integer or NULL, 't' text or NULL, 'T' text, 'P'
// text with more than white space; a row holding any other type (a blob, a real, text in an
// integer column) is left behind. `accept` is an SQL condition over the row, with `{earliest}`
// and `{latest}` (now plus one hour: no row may end later) filled in when the copy runs; a
// difference of damaged values that overflows becomes a real in SQLite, far outside any bound,
// rather than wrapping round into one. `values` is the select list written to the new file,
// where the defaults fill the NULLs the new file does not take, and where `{gate}` stands for
// the NOT NULL column `gate`, given as NULL for a row that fails its checks: the new file
// refuses such a row and INSERT OR IGNORE leaves it out. (The checks cannot be a WHERE: the
// copy's LIMIT must count every row read, see copy_table.)
struct TableCopy {
    std::string_view table;
    std::string_view columns;
    std::string_view kinds;
    std::string_view gate;
    std::string_view accept;
    std::string_view values;
    std::uint32_t SalvageCounts::*count;
};

constexpr std::array<TableCopy, 4> table_copies{{
    {"pending_segments", schema::segment_columns, "PIIttItPiiitttti", "started_at",
     "started_at > {earliest} AND ended_at >= started_at AND ended_at <= {latest} AND "
     "duration_seconds >= 0 AND ended_at - started_at - duration_seconds BETWEEN -1 AND 1",
     "id, {gate}, ended_at, app_name, window_title, duration_seconds, project_id, "
     "workspace_id, COALESCE(created_at, strftime('%s','now')), last_attempt_at, "
     "COALESCE(attempt_count, 0), last_error, blocked_reason, task_id, description, "
     "COALESCE(billable, 0)",
     &SalvageCounts::segments},
    // The counters are judged with NULL read as 0, and written the same way.
    {"pending_app_usage", schema::app_usage_columns, "PPPIIPtttttiiiiiiit", "started_at",
     "started_at > {earliest} AND ended_at >= started_at AND ended_at <= {latest} AND "
     "ended_at - started_at <= 86400 AND COALESCE(keystroke_count, 0) >= 0 AND "
     "COALESCE(mouse_event_count, 0) >= 0",
     "id, workspace_id, idempotency_key, {gate}, ended_at, app_name, window_title, domain, "
     "project_id, task_id, time_entry_id, COALESCE(billable, 0), COALESCE(keystroke_count, 0), "
     "COALESCE(mouse_event_count, 0), activity_level, "
     "COALESCE(created_at, strftime('%s','now')), last_attempt_at, COALESCE(attempt_count, 0), "
     "last_error",
     &SalvageCounts::app_usage},
    {"pending_screenshots", schema::screenshot_columns, "PPItitiitTItiiiti", "captured_at",
     "captured_at > {earliest} AND captured_at <= {latest} AND "
     "own_capture_file(id, file_path, file_size_bytes)",
     "id, workspace_id, {gate}, captured_timezone, COALESCE(monitor_index, 0), "
     "monitor_name, COALESCE(width_px, 0), COALESCE(height_px, 0), "
     "COALESCE(file_format, 'jpeg'), file_path, file_size_bytes, time_entry_id, "
     "COALESCE(created_at, strftime('%s','now')), last_attempt_at, COALESCE(attempt_count, 0), "
     "last_error, COALESCE(blurred, 0)",
     &SalvageCounts::screenshots},
    // The checkpoint is judged when it is recovered, not here.
    {"open_segment_checkpoint", schema::checkpoint_columns, "iTTtttiIIttIi", "started_at", "",
     "1, id, workspace_id, project_id, task_id, description, COALESCE(billable, 0), "
     "{gate}, ended_at, app_name, window_title, duration_seconds, "
     "COALESCE(updated_at, strftime('%s','now'))",
     &SalvageCounts::checkpoint},
}};
static_assert(std::ranges::all_of(table_copies, [](const TableCopy& copy) {
    return static_cast<std::size_t>(std::ranges::count(copy.columns, ',')) + 1 == copy.kinds.size();
}));

std::vector<std::string_view> column_names(std::string_view columns) {
    std::vector<std::string_view> names;
    for (std::size_t start = 0; start <= columns.size();) {
        auto end = columns.find(", ", start);
        if (end == std::string_view::npos)
            end = columns.size();
        names.push_back(columns.substr(start, end - start));
        start = end + 2;
    }
    return names;
}

// The select list written for `copy`'s rows, with its gate.
std::string written_values(const TableCopy& copy, int64_t now) {
    std::string condition = fmt::format("row_fits('{}', {})", copy.kinds, copy.columns);
    if (!copy.accept.empty()) {
        condition +=
            " AND " + fmt::format(fmt::runtime(copy.accept), fmt::arg("earliest", earliest_start),
                                  fmt::arg("latest", now + 3600));
    }
    return fmt::format(
        fmt::runtime(copy.values),
        fmt::arg("gate", fmt::format("CASE WHEN {} THEN {} END", condition, copy.gate)));
}

// row_fits(kinds, value...): whether every value has the type its letter of `kinds` asks for.
// One call for the whole row costs a fraction of a typeof() per column.
void row_fits(sqlite3_context* context, int argc, sqlite3_value** args) {
    const auto* kinds = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    bool fits = kinds != nullptr && sqlite3_value_bytes(args[0]) == argc - 1;
    for (int i = 1; fits && i < argc; ++i) {
        const int type = sqlite3_value_type(args[i]);
        switch (kinds[i - 1]) {
            case 'I':
                fits = type == SQLITE_INTEGER;
                break;
            case 'i':
                fits = type == SQLITE_INTEGER || type == SQLITE_NULL;
                break;
            case 't':
                fits = type == SQLITE_TEXT || type == SQLITE_NULL;
                break;
            case 'T':
                fits = type == SQLITE_TEXT;
                break;
            case 'P': {
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[i]));
                fits =
                    type == SQLITE_TEXT &&
                    std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(args[i])))
                            .find_first_not_of(" \t\n\r\f\v") != std::string_view::npos;
                break;
            }
            default:
                fits = false;
        }
    }
    sqlite3_result_int(context, fits ? 1 : 0);
}

// The select list for a table of the damaged file. A file damaged before this version could
// migrate it lacks the newer columns; they are read as NULL (their defaults apply) rather than
// losing every row of the table. When the layout cannot be read, the full list is used as is.
std::string readable_columns(sqlite::Database& target, const TableCopy& copy) {
    std::vector<std::string> present;
    if (auto info = target.prepare(fmt::format("SELECT name FROM pragma_table_info('{}', '{}')",
                                               copy.table, damaged_schema))) {
        for (auto more = info->step(); more && *more; more = info->step()) {
            if (auto name = info->text(0))
                present.push_back(std::move(*name));
        }
    }
    if (present.empty())
        return std::string(copy.columns);
    std::string list;
    for (std::string_view name : column_names(copy.columns)) {
        list += list.empty() ? "" : ", ";
        list += std::ranges::find(present, name) != present.end() ? std::string(name)
                                                                  : fmt::format("NULL AS {}", name);
    }
    return list;
}

// How many rows one pass reads before the first it cannot step over (the damaged page), at
// most max_rows_per_pass, and whether it read the table to its end; nullopt when the table
// cannot be read at all.
struct Readable {
    int64_t rows = 0;
    bool to_end = false;
};

std::optional<Readable> count_readable(sqlite::Database& target, const std::string& select) {
    auto read = target.prepare(select);
    if (!read)
        return std::nullopt;
    Readable readable;
    while (readable.rows < max_rows_per_pass) {
        auto more = read->step();
        if (!more || !*more) {
            readable.to_end = more.has_value();
            break;
        }
        ++readable.rows;
    }
    return readable;
}

// One table copied in one transaction on the new file, by SQLite itself from the damaged file
// attached to it: a pass forward, then, when that stopped short of the end, one backward from
// the far end. A read error inside the new file's transaction would make its commit fail, so
// each pass is first read through outside it, and then copies only as many rows as that read
// could step over: a LIMIT ends the copy without stepping on to the next row. The same
// connection reads both times (another one may see a damaged file differently), and the copy's
// inner select, which names the columns an older file lacks, is flattened by SQLite into the
// same scan. Answers the rows inserted; a failure that ended the transaction (disk full, I/O)
// ends this table only.
std::uint32_t copy_table(sqlite::Database& target, const TableCopy& copy,
                         const std::string& values) {
    const std::string rows =
        fmt::format("SELECT rowid AS row_order, {} FROM {}.{}", readable_columns(target, copy),
                    damaged_schema, copy.table);
    std::vector<std::pair<std::string_view, int64_t>> passes;
    for (std::string_view direction : {"ASC", "DESC"}) {
        const auto readable =
            count_readable(target, fmt::format("{} ORDER BY rowid {}", rows, direction));
        if (!readable)
            break;
        if (readable->rows > 0)
            passes.emplace_back(direction, readable->rows);
        // Read to its end without an error: the other direction would walk the same cells.
        if (readable->to_end)
            break;
    }
    if (passes.empty())
        return 0;
    auto tx = sqlite::Transaction::begin(target);
    if (!tx)
        return 0;
    int64_t inserted = 0;
    for (const auto& [direction, limit] : passes) {
        auto insert = target.prepare(
            fmt::format("INSERT OR IGNORE INTO main.{} ({}) SELECT {} FROM ({}) ORDER BY "
                        "row_order {} LIMIT ?1",
                        copy.table, copy.columns, values, rows, direction));
        auto added =
            insert ? insert->execute(limit) : Result<std::int64_t>(std::unexpected(insert.error()));
        if (!added)
            return 0;
        inserted += *added;
    }
    if (!tx->commit())
        return 0;
    return static_cast<std::uint32_t>(inserted);
}

// own_capture_file(id, file_path, file_size_bytes): whether a screenshot row still points at
// its own capture file: in the capture directory, named after the id, a regular file of the
// recorded size.
void own_capture_file(sqlite3_context* context, int, sqlite3_value** args) {
    const auto* capture_dir = static_cast<const fs::path*>(sqlite3_user_data(context));
    const auto text = [&](int i) -> std::optional<std::string_view> {
        if (sqlite3_value_type(args[i]) != SQLITE_TEXT)
            return std::nullopt;
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(args[i]));
        return std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(args[i])));
    };
    const auto id = text(0), file_path = text(1);
    const int64_t size = sqlite3_value_int64(args[2]);
    bool own = false;
    std::error_code ec;
    if (id && file_path && sqlite3_value_type(args[2]) == SQLITE_INTEGER && size >= 0) {
        const fs::path file = fs::canonical(fs::path(*file_path), ec);
        own = !ec && file.parent_path() == *capture_dir &&
              file.filename() == fs::path(std::string(*id) + ".jpg") &&
              fs::is_regular_file(file, ec) && !ec &&
              fs::file_size(file, ec) == static_cast<std::uintmax_t>(size) && !ec;
    }
    sqlite3_result_int(context, own ? 1 : 0);
}

// The damaged file attached read-only to the new one, with what the copy needs, for as long
// as it lives. Reading a truncated file up to its end instead of refusing it whole (its header
// promises more pages than there are) takes writable_schema on the connection; nothing
// of either schema is written.
class AttachedDamaged {
  public:
    AttachedDamaged(sqlite::Database& target, const fs::path& moved_aside,
                    const fs::path& capture_dir)
        : target_(target) {
        // Direct only: neither can be called from a view or trigger of the damaged file.
        sqlite3_create_function_v2(target.handle(), "row_fits", -1,
                                   SQLITE_UTF8 | SQLITE_DIRECTONLY | SQLITE_DETERMINISTIC, nullptr,
                                   row_fits, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(
            target.handle(), "own_capture_file", 3, SQLITE_UTF8 | SQLITE_DIRECTONLY,
            const_cast<fs::path*>(&capture_dir), own_capture_file, nullptr, nullptr, nullptr);
        (void)target.execute_batch("PRAGMA writable_schema=ON");
        auto attach = target.prepare(fmt::format("ATTACH ?1 AS {}", damaged_schema));
        attached_ = attach && attach->execute(read_only_uri(moved_aside)).has_value();
    }
    ~AttachedDamaged() {
        if (attached_)
            (void)target_.execute_batch(fmt::format("DETACH {}", damaged_schema));
        (void)target_.execute_batch("PRAGMA writable_schema=OFF");
        sqlite3_create_function_v2(target_.handle(), "own_capture_file", 3, SQLITE_UTF8, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(target_.handle(), "row_fits", -1, SQLITE_UTF8, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
    }
    AttachedDamaged(const AttachedDamaged&) = delete;
    AttachedDamaged& operator=(const AttachedDamaged&) = delete;
    explicit operator bool() const { return attached_; }

  private:
    // "file:" with every byte but the unreserved ones escaped, so that no '?', '#' or '%' of the
    // path is read as part of the URI; read-only, so that SQLite never writes the damaged file
    // (not even to roll back its journal).
    static std::string read_only_uri(const fs::path& path) {
        std::string uri = "file:";
        for (const unsigned char c : path.string()) {
            const bool unreserved =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos;
            if (unreserved) {
                uri += static_cast<char>(c);
            } else {
                uri += fmt::format("%{:02X}", c);
            }
        }
        return uri + "?mode=ro";
    }

    sqlite::Database& target_;
    bool attached_ = false;
};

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

}  // namespace

SalvageCounts copy_back(sqlite::Database& target, const fs::path& moved_aside,
                        const fs::path& capture_dir, int64_t now) {
    std::error_code ec;
    fs::path own_capture_dir = fs::canonical(capture_dir, ec);
    if (ec)
        own_capture_dir = capture_dir;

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
    {
        // Attached once the new file is tuned (a pragma without a schema name reaches every
        // attached file), and detached before the indexes are built.
        const AttachedDamaged damaged(target, moved_aside, own_capture_dir);
        if (damaged) {
            for (const TableCopy& copy : table_copies)
                counts.*copy.count = copy_table(target, copy, written_values(copy, now));
        }
    }
    (void)schema::setup(target);  // the indexes again
    sync_file(sqlite3_db_filename(target.handle(), "main"));
    (void)target.execute_batch(
        fmt::format("PRAGMA synchronous={}; PRAGMA journal_mode=WAL; "
                    "PRAGMA cache_size={}",
                    synchronous, cache_size));
    return counts;
}

}  // namespace quorvin::salvage
