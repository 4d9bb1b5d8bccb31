#include "local_db/salvage.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "local_db/buffer_fixtures.hpp"
#include "local_db/open_steps.hpp"
#include "support/temp_dir.hpp"

namespace quorvin {
namespace {
namespace fs = std::filesystem;

using testing::exec_sql;
using testing::query_int;

constexpr std::int64_t now = 1'767'225'600;  // 2026-01-01
constexpr std::int64_t hour = 3600;

// Copy back from a source file built row by row, into a fresh buffer beside it.
class CopyBack : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(capture);
        auto opened = open_steps::open_and_check(dir / "agent.db");
        ASSERT_TRUE(opened) << opened.error().error.chain();
        target = std::move(*opened);
        // The source has the full layout, like any file this agent wrote. Its directory's name
        // holds what a URI must escape.
        fs::create_directories(source().parent_path());
        auto source_db = open_steps::open_and_check(source());
        ASSERT_TRUE(source_db);
    }
    fs::path source() const { return dir / "my data ?#%20" / "agent.db"; }
    SalvageCounts copy() { return salvage::copy_back(target, source(), capture, now); }
    bool copied(const char* table, const char* id) {
        return query_int(target,
                         fmt::format("SELECT COUNT(*) FROM {} WHERE id = '{}'", table, id)) == 1;
    }
    std::string segment(const std::string& id, std::int64_t start, std::int64_t end,
                        std::int64_t duration, const std::string& workspace = "'w1'") {
        return fmt::format(
            "INSERT INTO pending_segments (id, started_at, ended_at, duration_seconds, "
            "workspace_id) VALUES ({}, {}, {}, {}, {});",
            id, start, end, duration, workspace);
    }

    testing::TempDir dir;
    fs::path capture = dir / "screenshots";
    sqlite::Database target;
};

TEST_F(CopyBack, SegmentRowsMustBePlausible) {
    struct Case {
        const char* id;
        std::int64_t start, end, duration;
        const char* workspace;
        bool copied;
    };
    const std::int64_t start = now - hour;
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {"plain", start, start + 60, 60, "w1", true},
        {"one second of drift", start, start + 60, 61, "w1", true},
        {"two seconds of drift", start, start + 60, 62, "w1", false},
        {"started in 2019", 1577836799, 1577836859, 60, "w1", false},
        {"ends more than an hour ahead", now, now + hour + 1, hour + 1, "w1", false},
        {"ends exactly an hour ahead", now, now + hour, hour, "w1", true},
        {"  ", start, start + 60, 60, "w1", false},  // blank id
        {"blank workspace", start, start + 60, 60, " ", false},
        {"ends before it starts", start, start - 10, 0, "w1", false},
        {"negative duration", start, start, -1, "w1", false},
        {"extreme values", start, max, -max, "w1", false},
    };
    int expected = 0;
    for (const auto& c : cases) {
        exec_sql(source(), segment(fmt::format("'{}'", c.id), c.start, c.end, c.duration,
                                   fmt::format("'{}'", c.workspace)));
        expected += c.copied;
    }
    const auto counts = copy();
    for (const auto& c : cases) {
        EXPECT_EQ(copied("pending_segments", c.id), c.copied) << c.id;
    }
    EXPECT_EQ(counts.segments, static_cast<std::uint32_t>(expected));
    EXPECT_EQ(counts.total(), counts.segments);
}

TEST_F(CopyBack, DefaultsFillNullsAndDuplicatesAreCountedOnce) {
    exec_sql(source(), segment("'s1'", now - hour, now - hour + 60, 60) +
                           "INSERT INTO pending_app_usage (id, workspace_id, idempotency_key, "
                           "started_at, ended_at, app_name, keystroke_count, mouse_event_count) "
                           "VALUES ('u1', 'w1', 'k1', 1767222000, 1767222060, 'editor', 3, 4),"
                           "('u2', 'w1', 'k2', 1767222000, 1767222060, 'editor', -1, 0),"
                           "('u3', 'w1', 'k3', 1767100000, 1767186401, 'editor', 0, 0);"
                           "INSERT INTO open_segment_checkpoint (slot, id, workspace_id, "
                           "started_at, ended_at, duration_seconds) "
                           "VALUES (1, 'c1', 'w1', 0, 0, 0);");
    // A row already in the new file is not written again, nor counted.
    ASSERT_TRUE(target.execute_batch(segment("'s1'", now - hour, now - hour + 60, 60)));
    const auto counts = copy();
    EXPECT_EQ(counts.segments, 0u);
    EXPECT_EQ(counts.app_usage, 1u);   // negative keystrokes and a span over a day are dropped
    EXPECT_EQ(counts.checkpoint, 1u);  // judged later, when it is recovered
    EXPECT_EQ(query_int(target,
                        "SELECT keystroke_count * 10 + mouse_event_count FROM "
                        "pending_app_usage WHERE id = 'u1'"),
              34);
    EXPECT_EQ(counts.total(), 2u);
}

TEST_F(CopyBack, ScreenshotRowsNeedTheirOwnFileInTheCaptureDirectory) {
    fs::create_directories(dir / "elsewhere");
    testing::write_file(capture / "good.jpg", "12345");
    testing::write_file(capture / "resized.jpg", "12345");
    testing::write_file(capture / "renamed.jpg", "12345");
    testing::write_file(dir / "elsewhere" / "outside.jpg", "12345");
    fs::create_symlink(dir / "elsewhere" / "outside.jpg", capture / "linked.jpg");
    struct Case {
        const char* id;
        fs::path file;
        std::int64_t size;
        bool copied;
    };
    const Case cases[] = {
        {"good", capture / "good.jpg", 5, true},
        {"missing", capture / "missing.jpg", 5, false},
        {"resized", capture / "resized.jpg", 4, false},
        {"other-name", capture / "renamed.jpg", 5, false},
        {"outside", dir / "elsewhere" / "outside.jpg", 5, false},
        {"linked", capture / "linked.jpg", 5, false},  // resolves outside the directory
    };
    for (const auto& c : cases) {
        exec_sql(source(),
                 fmt::format("INSERT INTO pending_screenshots (id, workspace_id, captured_at, "
                             "monitor_index, width_px, height_px, file_format, file_path, "
                             "file_size_bytes) VALUES ('{}', 'w1', {}, 0, 1, 1, 'jpeg', '{}', {})",
                             c.id, now - hour, c.file.string(), c.size));
    }
    const auto counts = copy();
    EXPECT_EQ(counts.screenshots, 1u);
    for (const auto& c : cases) {
        EXPECT_EQ(copied("pending_screenshots", c.id), c.copied) << c.id;
    }
}

// Each column given a value of a type it never holds (a blob anywhere, text in an integer
// column) leaves its row behind, while the same row with the right types is copied.
TEST_F(CopyBack, ARowHoldingAValueOfTheWrongTypeInAnyColumnIsLeftBehind) {
    using Row = std::vector<std::pair<std::string, std::string>>;  // column, SQL literal
    struct Table {
        const char* name;
        std::function<Row(const std::string& id)> row;
        std::uint32_t SalvageCounts::*count;
    };
    const std::string start = std::to_string(now - hour);
    const std::string end = std::to_string(now - hour + 60);
    const Table tables[] = {
        {"pending_segments",
         [&](const std::string& id) {
             return Row{
                 {"id", "'" + id + "'"},     {"started_at", start},    {"ended_at", end},
                 {"app_name", "'a'"},        {"window_title", "'t'"},  {"duration_seconds", "60"},
                 {"project_id", "'p'"},      {"workspace_id", "'w1'"}, {"created_at", start},
                 {"last_attempt_at", start}, {"attempt_count", "0"},   {"last_error", "'e'"},
                 {"blocked_reason", "'b'"},  {"task_id", "'t1'"},      {"description", "'d'"},
                 {"billable", "1"}};
         },
         &SalvageCounts::segments},
        {"pending_app_usage",
         [&](const std::string& id) {
             return Row{{"id", "'" + id + "'"},
                        {"workspace_id", "'w1'"},
                        {"idempotency_key", "'k-" + id + "'"},
                        {"started_at", start},
                        {"ended_at", end},
                        {"app_name", "'editor'"},
                        {"window_title", "'t'"},
                        {"domain", "'d'"},
                        {"project_id", "'p'"},
                        {"task_id", "'t1'"},
                        {"time_entry_id", "'te'"},
                        {"billable", "0"},
                        {"keystroke_count", "3"},
                        {"mouse_event_count", "4"},
                        {"activity_level", "50"},
                        {"created_at", start},
                        {"last_attempt_at", start},
                        {"attempt_count", "0"},
                        {"last_error", "'e'"}};
         },
         &SalvageCounts::app_usage},
        {"pending_screenshots",
         [&](const std::string& id) {
             const fs::path file = capture / (id + ".jpg");
             testing::write_file(file, "12345");
             return Row{{"id", "'" + id + "'"},    {"workspace_id", "'w1'"},
                        {"captured_at", start},    {"captured_timezone", "'UTC'"},
                        {"monitor_index", "0"},    {"monitor_name", "'m'"},
                        {"width_px", "1"},         {"height_px", "1"},
                        {"file_format", "'jpeg'"}, {"file_path", "'" + file.string() + "'"},
                        {"file_size_bytes", "5"},  {"time_entry_id", "'te'"},
                        {"created_at", start},     {"last_attempt_at", start},
                        {"attempt_count", "0"},    {"last_error", "'e'"},
                        {"blurred", "0"}};
         },
         &SalvageCounts::screenshots},
    };
    const auto insert = [&](const Table& table, const Row& row) {
        std::string names, values;
        for (const auto& [column, value] : row) {
            names += (names.empty() ? "" : ", ") + column;
            values += (values.empty() ? "" : ", ") + value;
        }
        exec_sql(source(),
                 fmt::format("INSERT INTO {} ({}) VALUES ({})", table.name, names, values));
    };
    for (const auto& table : tables) {
        insert(table, table.row("right"));
        const Row columns = table.row("");
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // Text that is no number stays text in an integer column; a number in a text column
            // would become text, so text columns are given a blob only.
            const bool integer = columns[i].second.find('\'') == std::string::npos;
            for (const auto& [label, wrong] : {std::pair{"blob", "X'00'"}, {"text", "'soon'"}}) {
                if (std::string_view(label) == "text" && !integer)
                    continue;
                Row row = table.row(fmt::format("wrong-{}-{}", columns[i].first, label));
                row[i].second = wrong;
                insert(table, row);
            }
        }
    }
    const auto counts = copy();
    for (const auto& table : tables) {
        EXPECT_EQ(counts.*table.count, 1u) << table.name;
        EXPECT_TRUE(copied(table.name, "right")) << table.name;
    }
}

TEST_F(CopyBack, AWriteThatEndsTheTransactionEndsOnlyItsTable) {
    // The refused row comes after a hundred inserted ones: they go back with it.
    std::string rows = "BEGIN;";
    for (int i = 0; i < 5000; ++i)
        rows += segment(fmt::format("'s{}'", i), now - hour, now - hour + 60, 60);
    rows +=
        "INSERT INTO pending_app_usage (id, workspace_id, idempotency_key, started_at, ended_at, "
        "app_name) VALUES ('u1', 'w1', 'k1', 1767222000, 1767222060, 'editor'); COMMIT;";
    exec_sql(source(), rows);
    ASSERT_TRUE(target.execute_batch(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON pending_segments WHEN NEW.id = 's100' "
        "BEGIN SELECT RAISE(ROLLBACK, 'disk says no'); END"));
    const auto counts = copy();
    EXPECT_EQ(counts.segments, 0u);
    EXPECT_EQ(query_int(target, "SELECT COUNT(*) FROM pending_segments"), 0);
    EXPECT_EQ(counts.app_usage, 1u);
}

TEST_F(CopyBack, UnreadableSourceCopiesNothing) {
    testing::write_file(dir / "garbage.db", testing::random_bytes(10000));
    EXPECT_EQ(salvage::copy_back(target, dir / "garbage.db", capture, now).total(), 0u);
    EXPECT_EQ(salvage::copy_back(target, dir / "absent.db", capture, now).total(), 0u);
}

}  // namespace
}  // namespace quorvin
