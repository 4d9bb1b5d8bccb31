#include "local_db/open.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "local_db/buffer_fixtures.hpp"
#include "local_db/housekeeping.hpp"
#include "local_db/salvage.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace quorvin {
namespace {
namespace fs = std::filesystem;

using testing::exec_sql;
using testing::query_int;
using testing::query_text;
using testing::segment_at;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

std::vector<std::string> moved_aside_in(const fs::path& dir) {
    auto names = names_in(dir);
    std::erase_if(names, [](const std::string& n) { return !n.starts_with("agent.db.corrupt-"); });
    return names;
}

// pending_segments as the first versions created it: no blocked_reason, task_id, description,
// billable.
constexpr const char* old_segments_table = R"sql(
    CREATE TABLE pending_segments (
        id TEXT PRIMARY KEY, started_at INTEGER NOT NULL, ended_at INTEGER NOT NULL,
        app_name TEXT, window_title TEXT, duration_seconds INTEGER NOT NULL, project_id TEXT,
        workspace_id TEXT NOT NULL, created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),
        last_attempt_at INTEGER, attempt_count INTEGER NOT NULL DEFAULT 0, last_error TEXT))sql";

class BufferOpen : public ::testing::Test {
  protected:
    fs::path data() const { return dir / "desktop-agent"; }
    fs::path db_path() const { return data() / "agent.db"; }
    LocalBuffer open() { return open_local_buffer(data(), clock); }

    // A healthy file holding `rows` segments of workspace w1, titled "row-<n>", closed again.
    void make_buffer(int rows) {
        auto buffer = open();
        ASSERT_EQ(buffer.state(), DbState::healthy);
        // Building the fixture needs no durability.
        ASSERT_TRUE(buffer.database().execute_batch("PRAGMA synchronous=OFF"));
        for (int i = 0; i < rows; ++i) {
            ASSERT_TRUE(buffer.enqueue_segment(
                segment_at("w1", now() - 86400 + i, 60, "row-" + std::to_string(i) + "-end")));
        }
    }
    std::int64_t now() const { return unix_seconds(clock.now()); }

    testing::TempDir dir;
    testing::ManualClock clock{
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now())};
};

TEST_F(BufferOpen, FreshDirectoryGetsTheFullSchemaAndIsReady) {
    auto buffer = open();
    EXPECT_EQ(buffer.state(), DbState::healthy);
    EXPECT_TRUE(buffer.persistent());
    EXPECT_FALSE(buffer.secondary());
    EXPECT_EQ(buffer.problem(), std::nullopt);
    EXPECT_EQ(buffer.capture_dir(), data() / "screenshots");
    EXPECT_TRUE(fs::is_directory(data() / "screenshots"));
    EXPECT_TRUE(fs::exists(data() / "agent.lock"));
    EXPECT_EQ(startup_result_line(buffer), "db.ready");

    auto& db = buffer.database();
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 4);
    EXPECT_EQ(query_text(db,
                         "SELECT group_concat(name, ',') FROM sqlite_master WHERE type = 'index' "
                         "AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              "pending_segments_workspace_idx,pending_app_usage_workspace_idx,"
              "pending_app_usage_key_uniq,pending_screenshots_workspace_idx");
    EXPECT_EQ(query_text(db,
                         "SELECT group_concat(name, ',') FROM "
                         "(SELECT name FROM pragma_table_info('pending_segments') "
                         "ORDER BY cid DESC LIMIT 4)"),
              "billable,description,task_id,blocked_reason");
    // Durable write-ahead logging.
    EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_int(db, "PRAGMA synchronous"), 2);
}

TEST_F(BufferOpen, RowsSurviveAReopen) {
    {
        auto buffer = open();
        ASSERT_TRUE(buffer.enqueue_segment(segment_at("w1", now() - 100)));
    }
    auto again = open();
    EXPECT_EQ(again.state(), DbState::healthy);
    EXPECT_EQ(again.pending_segment_count("w1").value(), 1u);
}

// Commits that skip the disk flush are only taken on a write-ahead log (where a power cut can
// roll them back but not damage the file), and the durable level comes back after them.
TEST_F(BufferOpen, UnsyncedCommitsOnlyOnTheWriteAheadLogAndOnlyWhileHeld) {
    struct Case {
        const char* journal_mode;
        std::int64_t while_held;
    };
    for (const Case c : {Case{"wal", 1}, Case{"delete", 2}}) {
        SCOPED_TRACE(c.journal_mode);
        auto buffer = open();
        auto& db = buffer.database();
        ASSERT_TRUE(db.execute_batch(fmt::format("PRAGMA journal_mode={}", c.journal_mode)));
        {
            const sqlite::UnsyncedCommits unsynced(db);
            EXPECT_EQ(query_int(db, "PRAGMA synchronous"), c.while_held);
            ASSERT_TRUE(buffer.enqueue_segment(segment_at("w1", now() - 100)));
        }
        EXPECT_EQ(query_int(db, "PRAGMA synchronous"), 2);
    }
}

TEST_F(BufferOpen, OlderLayoutGainsExactlyTheMissingColumnsAndKeepsItsRows) {
    fs::create_directories(data());
    exec_sql(db_path(), old_segments_table);
    exec_sql(db_path(), R"sql(
        CREATE TABLE pending_screenshots (
            id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, captured_at INTEGER NOT NULL,
            captured_timezone TEXT, monitor_index INTEGER NOT NULL, monitor_name TEXT,
            width_px INTEGER NOT NULL, height_px INTEGER NOT NULL, file_format TEXT NOT NULL,
            file_path TEXT NOT NULL, file_size_bytes INTEGER NOT NULL, time_entry_id TEXT,
            created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), last_attempt_at INTEGER,
            attempt_count INTEGER NOT NULL DEFAULT 0, last_error TEXT);
        INSERT INTO pending_segments (id, started_at, ended_at, duration_seconds, workspace_id)
            VALUES ('old-1', 1767225600, 1767225660, 60, 'w1');
        INSERT INTO pending_screenshots (id, workspace_id, captured_at, monitor_index, width_px,
            height_px, file_format, file_path, file_size_bytes)
            VALUES ('shot-1', 'w1', 1767225600, 0, 10, 10, 'jpeg', '/nowhere/shot-1.jpg', 5);
    )sql");

    auto buffer = open();
    ASSERT_EQ(buffer.state(), DbState::healthy);
    auto& db = buffer.database();
    EXPECT_EQ(query_text(db,
                         "SELECT group_concat(name, ',') FROM "
                         "pragma_table_info('pending_segments') WHERE cid >= 12"),
              "blocked_reason,task_id,description,billable");
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM pragma_table_info('pending_segments')"), 16);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM pragma_table_info('pending_screenshots')"), 17);
    auto batch = buffer.pending_segments_batch("w1", 50);
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->size(), 1u);
    EXPECT_EQ((*batch)[0].id, "old-1");
    EXPECT_FALSE((*batch)[0].billable);
    EXPECT_FALSE(buffer.pending_screenshots_batch("w1", 50)->at(0).blurred);
}

TEST_F(BufferOpen, DamagedFilesAreMovedAsideAndWhatCanBeReadIsCopiedBack) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::optional<DbProblem> problem;  // nullopt: any damage problem
        int min_rows, max_rows;
    };
    const Case cases[] = {
        {"random bytes",
         [](const fs::path& p) { testing::write_file(p, testing::random_bytes(9000)); },
         DbProblem::NotADatabase, 0, 0},
        {"truncated to half",
         [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2 / 4096 * 4096); },
         std::nullopt, 500, 1999},
        {"one page overwritten in the middle of the table",
         [](const fs::path& p) { testing::overwrite_page_holding(p, "row-1000-end"); },
         std::nullopt, 1900, 1999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data());
        make_buffer(2000);
        ASSERT_FALSE(fs::exists(fs::path(db_path().string() + "-wal")));
        c.damage(db_path());

        auto buffer = open();
        ASSERT_EQ(buffer.state(), DbState::recovered);
        ASSERT_TRUE(buffer.problem());
        EXPECT_TRUE(is_damage(*buffer.problem()));
        if (c.problem) {
            EXPECT_EQ(*buffer.problem(), *c.problem);
        }
        const auto rows = buffer.salvage_counts().segments;
        EXPECT_GE(rows, static_cast<std::uint32_t>(c.min_rows));
        EXPECT_LE(rows, static_cast<std::uint32_t>(c.max_rows));
        EXPECT_EQ(buffer.pending_segment_count("w1").value(), rows);
        // The workspace indexes the load went without are built again, and the file is back
        // to durable write-ahead logging.
        EXPECT_EQ(query_int(buffer.database(),
                            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' "
                            "AND name LIKE '%workspace_idx'"),
                  3);
        EXPECT_EQ(query_text(buffer.database(), "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(startup_result_line(buffer),
                  fmt::format("db.recovered problem={} salvaged={}",
                              db_problem_name(*buffer.problem()), rows));
        ASSERT_TRUE(buffer.moved_aside_path());
        EXPECT_TRUE(fs::exists(*buffer.moved_aside_path()));
        EXPECT_EQ(std::ranges::count_if(
                      moved_aside_in(data()),
                      [](const auto& n) { return !n.ends_with("-shm") && !n.ends_with("-wal"); }),
                  1);
        ASSERT_TRUE(buffer.enqueue_segment(segment_at("w1", now())));
    }
}

// Under the usual umask 022 every file of the buffer is the user's alone: the database, its
// companions, the lock, files an older build left wider, and a damaged file moved aside.
TEST_F(BufferOpen, BufferFilesAreReadableByTheirOwnerOnlyWhateverTheUmask) {
    const mode_t old_umask = ::umask(022);
    const auto mode_of = [](const fs::path& p) {
        struct stat info {};
        return ::stat(p.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    };
    const auto expect_private = [&](const std::string& when) {
        for (const auto& name : names_in(data())) {
            if (fs::is_regular_file(data() / name)) {
                EXPECT_EQ(mode_of(data() / name), 0600u) << when << ": " << name;
            }
        }
    };
    {
        auto buffer = open();
        ASSERT_EQ(buffer.state(), DbState::healthy);
        ASSERT_TRUE(buffer.enqueue_segment(segment_at("w1", now())));
        ASSERT_TRUE(fs::exists(db_path().string() + "-wal"));
        expect_private("fresh");
    }
    for (const auto& name : names_in(data()))
        fs::permissions(data() / name, fs::perms(0644));
    (void)open();
    expect_private("reopened");

    testing::write_file(db_path(), testing::random_bytes(9000));
    fs::permissions(db_path(), fs::perms(0644));
    auto buffer = open();
    ASSERT_EQ(buffer.state(), DbState::recovered);
    ASSERT_TRUE(buffer.enqueue_segment(segment_at("w1", now())));
    EXPECT_EQ(moved_aside_in(data()).empty(), false);
    expect_private("after a salvage");
    ::umask(old_umask);
}

TEST_F(BufferOpen, OverwrittenPageLosesOnlyItsOwnRowsBothSidesAreCopiedBack) {
    make_buffer(2000);
    testing::overwrite_page_holding(db_path(), "row-1000-end");
    auto buffer = open();
    ASSERT_EQ(buffer.state(), DbState::recovered);
    auto& db = buffer.database();
    EXPECT_EQ(query_int(db,
                        "SELECT COUNT(*) FROM pending_segments WHERE window_title = "
                        "'row-1000-end'"),
              0);
    EXPECT_EQ(query_int(db,
                        "SELECT COUNT(*) FROM pending_segments WHERE window_title IN "
                        "('row-0-end', 'row-1999-end')"),
              2);
}

TEST_F(BufferOpen, RowsStillInTheWriteAheadLogAreSalvagedWithTheirFile) {
    make_buffer(2000);
    // A crash: rows committed to the log but never written back into the main file.
    const fs::path crash = dir / "crash";
    fs::create_directories(crash);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db_path().c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "PRAGMA wal_autocheckpoint=0;"
                               "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n "
                               "WHERE v < 20) "
                               "INSERT INTO pending_segments (id, started_at, ended_at, "
                               "duration_seconds, workspace_id, window_title) "
                               "SELECT 'late-' || v, strftime('%s','now') - 100, "
                               "strftime('%s','now') - 40, 60, 'w1', 'late' FROM n",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        for (const char* name : {"agent.db", "agent.db-wal", "agent.db-shm"})
            fs::copy_file(data() / name, crash / name);
        sqlite3_close(raw);
    }
    for (const char* name : {"agent.db", "agent.db-wal", "agent.db-shm"})
        fs::copy_file(crash / name, data() / name, fs::copy_options::overwrite_existing);
    testing::overwrite_page_holding(db_path(), "row-1000-end");

    auto buffer = open();
    ASSERT_EQ(buffer.state(), DbState::recovered);
    EXPECT_TRUE(fs::exists(*buffer.moved_aside_path() + "-wal"));
    EXPECT_EQ(query_int(buffer.database(),
                        "SELECT COUNT(*) FROM pending_segments WHERE window_title = 'late'"),
              20);
    EXPECT_GT(buffer.salvage_counts().segments, 1900u);
}

TEST_F(BufferOpen, DamagedFileOfAnOlderLayoutStillGivesBackItsRows) {
    fs::create_directories(data());
    exec_sql(db_path(), old_segments_table);
    exec_sql(db_path(), R"sql(
        WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 2000)
        INSERT INTO pending_segments (id, started_at, ended_at, duration_seconds, workspace_id,
            window_title)
        SELECT 'old-' || v, strftime('%s','now') - 9000 + v, strftime('%s','now') - 8940 + v,
            60, 'w1', 'row-' || v || '-end' FROM n;
    )sql");
    testing::overwrite_page_holding(db_path(), "row-1000-end");

    auto buffer = open();
    ASSERT_EQ(buffer.state(), DbState::recovered);
    EXPECT_GT(buffer.salvage_counts().segments, 1900u);
    auto batch = buffer.pending_segments_batch("w1", 1);
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->size(), 1u);
    EXPECT_FALSE((*batch)[0].billable);
    EXPECT_EQ((*batch)[0].task_id, std::nullopt);
}

TEST_F(BufferOpen, DamageTwiceInOneSecondGetsACounterAndOnlyFiveNewestAreKept) {
    fs::create_directories(data());
    testing::write_file(db_path(), testing::random_bytes(5000, 1));
    const auto first = *open().moved_aside_path();
    testing::write_file(db_path(), testing::random_bytes(5000, 2));
    const auto second = *open().moved_aside_path();
    EXPECT_EQ(second, first + "-2");

    // Older moved-aside files with companions, then a seventh salvage.
    for (const char* old :
         {"agent.db.corrupt-20200101-000000", "agent.db.corrupt-20200102-000000",
          "agent.db.corrupt-20200103-000000", "agent.db.corrupt-20200104-000000"}) {
        testing::write_file(data() / old, "x");
        testing::write_file(data() / (std::string(old) + "-wal"), "x");
    }
    clock.advance(std::chrono::seconds(1));
    testing::write_file(db_path(), testing::random_bytes(5000, 3));
    auto buffer = open();
    ASSERT_EQ(buffer.state(), DbState::recovered);
    const auto kept = moved_aside_in(data());
    EXPECT_EQ(kept.size(), 7u) << "five files and the two companions of the newest old ones";
    EXPECT_EQ(std::ranges::count_if(kept, [](auto& n) { return !n.ends_with("-wal"); }), 5);
    EXPECT_FALSE(fs::exists(data() / "agent.db.corrupt-20200102-000000"));
    EXPECT_FALSE(fs::exists(data() / "agent.db.corrupt-20200102-000000-wal"));
    EXPECT_TRUE(fs::exists(data() / "agent.db.corrupt-20200103-000000-wal"));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(*buffer.moved_aside_path()));
}

TEST_F(BufferOpen, UnusableButUndamagedFileIsLeftInPlaceAndTheBufferRunsInMemory) {
    // A directory where the file should be: SQLite cannot open it, even as root.
    fs::create_directories(db_path());
    auto buffer = open();
    EXPECT_EQ(buffer.state(), DbState::unavailable);
    EXPECT_EQ(buffer.problem(), DbProblem::Inaccessible);
    EXPECT_FALSE(buffer.persistent());
    EXPECT_EQ(buffer.moved_aside_path(), std::nullopt);
    EXPECT_EQ(startup_result_line(buffer), "db.memory problem=Inaccessible");
    EXPECT_TRUE(fs::is_directory(db_path()));
    EXPECT_TRUE(moved_aside_in(data()).empty());
    EXPECT_EQ(buffer.capture_dir(), data() / "screenshots");
    EXPECT_TRUE(buffer.enqueue_segment(segment_at("w1", now())));  // the buffer still works
    EXPECT_FALSE(run_startup_housekeeping(buffer, clock).ran);
}

TEST_F(BufferOpen, FileOrDirectoryWithoutWritePermissionIsLeftInPlace) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    {
        auto buffer = open();
        ASSERT_TRUE(buffer.enqueue_segment(segment_at("w1", now())));
    }
    fs::permissions(db_path(), fs::perms::owner_read);
    auto read_only_file = open();
    EXPECT_EQ(read_only_file.state(), DbState::unavailable);
    EXPECT_EQ(read_only_file.problem(), DbProblem::Inaccessible);
    EXPECT_TRUE(moved_aside_in(data()).empty());

    fs::remove(db_path());
    fs::permissions(data(), fs::perms::owner_read | fs::perms::owner_exec);
    auto read_only_dir = open();
    EXPECT_EQ(read_only_dir.state(), DbState::unavailable);
    EXPECT_EQ(read_only_dir.problem(), DbProblem::Inaccessible);
    fs::permissions(data(), fs::perms::owner_all);
}

TEST_F(BufferOpen, DataDirectoryThatCannotBeCreatedRunsInMemory) {
    testing::write_file(dir / "blocked", "a file, not a directory");
    for (const auto& data_dir :
         {std::optional<fs::path>(dir / "blocked" / "desktop-agent"), std::optional<fs::path>()}) {
        auto buffer = open_local_buffer(data_dir, clock);
        EXPECT_EQ(buffer.state(), DbState::unavailable);
        EXPECT_EQ(buffer.problem(), DbProblem::Inaccessible);
        EXPECT_EQ(buffer.capture_dir(), fs::temp_directory_path() / "quorvin-agent-screenshots");
        EXPECT_EQ(startup_result_line(buffer), "db.memory problem=Inaccessible");
    }
}

// Holds agent.lock from a child process until the test lets it go.
class LockHolder {
  public:
    explicit LockHolder(const fs::path& lock_path) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);  // so the parent's close is seen as end of file
            const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0666);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            [[maybe_unused]] auto w = ::write(ready[1], &ok, 1);
            char done;
            [[maybe_unused]] auto r = ::read(release[0], &done, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = '0';
        [[maybe_unused]] auto r = ::read(ready[0], &ok, 1);
        ::close(ready[0]);
        locked_ = ok == '1';
    }
    ~LockHolder() {
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
    }
    bool locked() const { return locked_; }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

TEST_F(BufferOpen, SecondProcessIsSecondaryAndSkipsHousekeeping) {
    {
        auto first = open();
        auto id = first.enqueue_segment(segment_at("w1", now()));
        ASSERT_TRUE(first.block_segment(*id, "refusé"));
    }
    // This test process took the lock above; a fresh directory name gives the child the lock.
    const fs::path other = dir / "other";
    fs::create_directories(other);
    fs::copy(data(), other, fs::copy_options::recursive);
    LockHolder holder(other / "agent.lock");
    ASSERT_TRUE(holder.locked());

    auto buffer = open_local_buffer(other, clock);
    EXPECT_EQ(buffer.state(), DbState::healthy);
    EXPECT_TRUE(buffer.secondary());
    EXPECT_EQ(startup_result_line(buffer), "db.ready role=secondary");
    EXPECT_FALSE(run_startup_housekeeping(buffer, clock).ran);
    EXPECT_EQ(buffer.spool_counts("w1")->blocked, 1u);  // no second chance from a secondary
}

TEST_F(BufferOpen, SecondaryLeavesADamagedFileForThePrimary) {
    fs::create_directories(data());
    const std::string garbage = testing::random_bytes(6000);
    testing::write_file(db_path(), garbage);
    LockHolder holder(data() / "agent.lock");
    ASSERT_TRUE(holder.locked());

    auto buffer = open();
    EXPECT_EQ(buffer.state(), DbState::unavailable);
    EXPECT_TRUE(buffer.secondary());
    EXPECT_EQ(buffer.problem(), DbProblem::NotADatabase);
    EXPECT_EQ(startup_result_line(buffer), "db.memory problem=NotADatabase");
    EXPECT_TRUE(moved_aside_in(data()).empty());
    EXPECT_EQ(fs::file_size(db_path()), garbage.size());
}

}  // namespace
}  // namespace quorvin
