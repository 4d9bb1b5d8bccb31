// Figures of the local buffer: salvage of a damaged 200,000-row file against sqlite3's own
// .recover, the start-up open of a healthy 50,000-row file, and durable close-segment and
// delete throughput. Files live under the build directory (a real disk, not a tmpfs), so that
// "durable" means fsync. Prints "bench <name> <value> <unit>" lines.
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "core/uuid.hpp"
#include "local_db/housekeeping.hpp"
#include "local_db/open.hpp"
#include "local_db/schema.hpp"

namespace {

using namespace quorvin;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

double seconds_since(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

void print(const char* name, double value, const char* unit) {
    fmt::print("bench {} {:.3f} {}\n", name, value, unit);
    std::fflush(stdout);
}

// A scratch directory under the build tree, removed at exit.
struct Scratch {
    Scratch() {
        std::string pattern = (fs::path(QUORVIN_BINARY_DIR) / "bench-local-db-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ec;
        if (!std::getenv("KEEP_BENCH_FILES"))
            fs::remove_all(path, ec);
    }
    fs::path path;
};

void exec(sqlite::Database& db, const std::string& sql) {
    if (auto done = db.execute_batch(sql); !done)
        throw std::runtime_error(done.error().message());
}

// agent.db with the agent's schema and `segments` rows (titles "row-<n>-end"), plus a share
// of application-usage and screenshot rows. Built without durability: it is only a fixture.
void build_buffer(const fs::path& db_path, int segments, int app_usage, int screenshots) {
    auto db = sqlite::Database::open(db_path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db)
        throw std::runtime_error(db.error().message());
    exec(*db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
    if (auto schema = schema::setup(*db); !schema)
        throw std::runtime_error(schema.error().message());
    exec(*db, "BEGIN");
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const std::string workspace = new_uuid_v4();
    const std::string project = new_uuid_v4();
    for (int i = 0; i < segments; ++i) {
        const std::int64_t start = now - 86400 + i % 80000;
        if (!db->execute("INSERT INTO pending_segments (id, started_at, ended_at, app_name, "
                         "window_title, duration_seconds, project_id, workspace_id) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                         new_uuid_v4(), start, start + 42, "firefox", fmt::format("row-{}-end", i),
                         std::int64_t{42}, project, workspace)) {
            throw std::runtime_error("insert segment");
        }
    }
    for (int i = 0; i < app_usage; ++i) {
        if (!db->execute("INSERT INTO pending_app_usage (id, workspace_id, idempotency_key, "
                         "started_at, ended_at, app_name, keystroke_count, activity_level) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                         new_uuid_v4(), workspace, new_uuid_v4(), now - 600, now - 500, "code",
                         std::int64_t{120}, std::int64_t{55})) {
            throw std::runtime_error("insert app usage");
        }
    }
    for (int i = 0; i < screenshots; ++i) {
        const std::string id = new_uuid_v4();
        const auto file = db_path.parent_path() / "screenshots" / (id + ".jpg");
        if (!db->execute("INSERT INTO pending_screenshots (id, workspace_id, captured_at, "
                         "monitor_index, width_px, height_px, file_format, file_path, "
                         "file_size_bytes) VALUES (?1, ?2, ?3, 0, 1920, 1080, 'jpeg', ?4, 1000)",
                         id, workspace, now - 300, file.string())) {
            throw std::runtime_error("insert screenshot");
        }
    }
    exec(*db, "COMMIT");
}

// Overwrites the page that holds `marker` with bytes that are no b-tree page.
void damage_page_holding(const fs::path& path, const std::string& marker) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto at = bytes.find(marker);
    if (at == std::string::npos)
        throw std::runtime_error("marker not found");
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at / 4096 * 4096));
    const std::string junk(4096, '\x5a');
    out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

void bench_salvage(const fs::path& root) {
    const fs::path source = root / "damaged.db";
    build_buffer(source, 200000, 0, 0);
    damage_page_holding(source, "row-100000-end");

    const fs::path ours = root / "salvage" / "desktop-agent";
    fs::create_directories(ours);
    fs::copy_file(source, ours / "agent.db");
    const fs::path theirs = root / "recover.db";
    fs::copy_file(source, theirs);

    auto start = Steady::now();
    LocalBuffer buffer = open_local_buffer(ours);
    const double ours_s = seconds_since(start);
    if (buffer.state() != DbState::recovered)
        throw std::runtime_error("the damaged file was not salvaged");

    print("salvage_200k_s", ours_s, "s");
    print("salvage_200k_rows", buffer.salvage_counts().segments, "rows");

    // sqlite3's own recovery on the same file. Debian 12's shell is built without the
    // sqlite_dbpage table that .recover needs; its .dump, which also reads each table forward
    // and then backward past a damaged page, is timed as well.
    const auto shell = [&](const std::string& command) -> std::optional<double> {
        const auto begin = Steady::now();
        const int rc = std::system(command.c_str());
        if (rc != 0)
            return std::nullopt;
        return seconds_since(begin);
    };
    if (auto recover =
            shell(fmt::format("sqlite3 '{}' .recover > /dev/null 2>&1", theirs.string()))) {
        print("sqlite_recover_200k_s", *recover, "s");
        print("salvage_vs_recover_ratio", ours_s / *recover, "ratio");
    } else {
        fmt::print(stderr, "sqlite3 .recover is not available here (no sqlite_dbpage)\n");
    }
    // .dump ends with an error status on a damaged file, after writing what it could read.
    const auto dump =
        shell(fmt::format("sqlite3 '{}' .dump > /dev/null 2>&1; true", theirs.string()));
    const auto restore =
        shell(fmt::format("sqlite3 '{}' .dump 2>/dev/null | sqlite3 '{}' > /dev/null 2>&1; true",
                          theirs.string(), (root / "restored.db").string()));
    if (dump && restore) {
        print("sqlite_dump_200k_s", *dump, "s");
        print("salvage_vs_dump_ratio", ours_s / *dump, "ratio");
        print("sqlite_dump_restore_200k_s", *restore, "s");
        print("salvage_vs_dump_restore_ratio", ours_s / *restore, "ratio");
    }
}

void bench_startup_open(const fs::path& root) {
    const fs::path data = root / "startup" / "desktop-agent";
    fs::create_directories(data / "screenshots");
    build_buffer(data / "agent.db", 40000, 8000, 2000);
    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
        const auto start = Steady::now();
        LocalBuffer buffer = open_local_buffer(data);
        const auto report = run_startup_housekeeping(buffer);
        times.push_back(seconds_since(start) * 1000);
        if (buffer.state() != DbState::healthy || !report.ran)
            throw std::runtime_error("healthy open expected");
    }
    std::ranges::sort(times);
    print("startup_open_50k_ms", times[1], "ms");
}

// Durable operations per second: repeats `op` for about a second, at most `limit` times.
double per_second(int limit, const std::function<void(int)>& op) {
    const auto start = Steady::now();
    int n = 0;
    while (n < limit && (n < 20 || seconds_since(start) < 1.0))
        op(n++);
    return n / seconds_since(start);
}

NewSegment closed_segment(std::int64_t start) {
    NewSegment s;
    s.workspace_id = "8b6f2a2e-7d0c-4b53-9a39-1f0e6c3d2a11";
    s.started_at = start;
    s.ended_at = start + 30;
    s.app_name = "firefox";
    s.window_title = "Quorvin — timesheet";
    s.duration_seconds = 30;
    s.project_id = "p-1";
    return s;
}

void bench_buffer_writes(const fs::path& root) {
    const fs::path data = root / "writes" / "desktop-agent";
    LocalBuffer buffer = open_local_buffer(data);
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    std::vector<std::string> ids;
    print("close_segment_per_s",
          per_second(20000,
                     [&](int i) {
                         auto id = buffer.enqueue_segment(closed_segment(now - 90000 + i));
                         if (!id)
                             throw std::runtime_error(id.error().message());
                         ids.push_back(std::move(*id));
                     }),
          "ops/s");
    print("delete_segment_per_s",
          per_second(static_cast<int>(ids.size()),
                     [&](int i) {
                         if (!buffer.delete_segment(ids[static_cast<std::size_t>(i)]))
                             throw std::runtime_error("delete");
                     }),
          "ops/s");

    // The same close-segment transaction with a rollback journal (also synchronous=FULL), for
    // comparison with the write-ahead log the buffer uses.
    exec(buffer.database(), "PRAGMA journal_mode=DELETE");
    print("close_segment_rollback_journal_per_s",
          per_second(20000,
                     [&](int i) {
                         if (!buffer.enqueue_segment(closed_segment(now - 40000 + i)))
                             throw std::runtime_error("enqueue");
                     }),
          "ops/s");
}

}  // namespace

int main() {
    // The salvage warns on purpose; keep the figures readable.
    log::apply_filter("error");
    Scratch scratch;
    try {
        bench_salvage(scratch.path);
        bench_startup_open(scratch.path);
        bench_buffer_writes(scratch.path);
    } catch (const std::exception& e) {
        fmt::print(stderr, "local_db bench failed: {}\n", e.what());
        return 1;
    }
    return 0;
}
