#include "local_db/housekeeping.hpp"

#include <gtest/gtest.h>

#include "local_db/buffer_fixtures.hpp"
#include "local_db/open.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace quorvin {
namespace {
namespace fs = std::filesystem;

using testing::query_int;
using testing::segment_at;

constexpr std::int64_t day = 86400;

class Housekeeping : public ::testing::Test {
  protected:
    void SetUp() override {
        buffer.emplace(open_local_buffer(dir / "desktop-agent", clock));
        ASSERT_EQ(buffer->state(), DbState::healthy);
    }
    LocalBuffer& b() { return *buffer; }
    std::int64_t now() const { return unix_seconds(clock.now()); }
    std::int64_t count(const std::string& where) {
        return query_int(b(), "SELECT COUNT(*) FROM " + where);
    }
    void sql(const std::string& text) { ASSERT_TRUE(b().database().execute_batch(text)); }
    // A checkpoint row written as a crash would have left it.
    void checkpoint(std::int64_t start, std::int64_t end, std::int64_t duration,
                    std::int64_t updated, const std::string& id = "ckpt-1") {
        ASSERT_TRUE(b().database().execute(
            "INSERT INTO open_segment_checkpoint (slot, id, workspace_id, project_id, started_at, "
            "ended_at, app_name, duration_seconds, updated_at) "
            "VALUES (1, ?1, 'w1', 'p1', ?2, ?3, 'editor', ?4, ?5)",
            id, start, end, duration, updated));
    }

    testing::TempDir dir;
    testing::ManualClock clock{
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now())};
    std::optional<LocalBuffer> buffer;
};

TEST_F(Housekeeping, CheckpointIsRecoveredOrDiscardedForItsReason) {
    // Times relative to now.
    struct Case {
        const char* name;
        std::int64_t start, end, duration, updated;
        std::optional<CheckpointDiscard> discard;
    };
    const Case cases[] = {
        {"five seconds, updated a minute ago", -65, -60, 5, -60, std::nullopt},
        {"four seconds", -65, -61, 4, -60, CheckpointDiscard::TooShort},
        {"end 61 s in the future", 0, 61, 61, 0, CheckpointDiscard::Inconsistent},
        {"end 60 s in the future", 0, 60, 60, 0, std::nullopt},
        {"duration two seconds off", -100, -2, 96, -2, CheckpointDiscard::Inconsistent},
        {"duration one second off", -100, -2, 97, -2, std::nullopt},
        {"updated 31 days ago", -31 * day - 100, -31 * day, 100, -31 * day,
         CheckpointDiscard::Expired},
        {"updated 29 days ago", -29 * day - 100, -29 * day, 100, -29 * day, std::nullopt},
        {"updated in the future", -100, -40, 60, day, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM pending_segments; DELETE FROM open_segment_checkpoint");
        checkpoint(now() + c.start, now() + c.end, c.duration, now() + c.updated);

        const auto report = run_startup_housekeeping(b(), clock);
        ASSERT_TRUE(report.ran);
        EXPECT_EQ(report.discarded_checkpoint, c.discard);
        EXPECT_EQ(count("open_segment_checkpoint"), 0);
        if (c.discard) {
            EXPECT_EQ(report.recovered_seconds, std::nullopt);
            EXPECT_EQ(count("pending_segments"), 0);
        } else {
            EXPECT_EQ(report.recovered_seconds, static_cast<std::uint64_t>(c.duration));
            // The segment keeps the checkpoint's id, so a re-send is recognised.
            auto batch = b().pending_segments_batch("w1", 50);
            ASSERT_EQ(batch->size(), 1u);
            EXPECT_EQ((*batch)[0].id, "ckpt-1");
            EXPECT_EQ((*batch)[0].project_id, "p1");
            EXPECT_EQ((*batch)[0].duration_seconds, c.duration);
        }
    }
}

TEST_F(Housekeeping, UndecodableOrBlankCheckpointIsDiscarded) {
    struct Case {
        const char* name;
        const char* fix;
        CheckpointDiscard discard;
    };
    const Case cases[] = {
        {"text in started_at", "UPDATE open_segment_checkpoint SET started_at = 'noon'",
         CheckpointDiscard::Unreadable},
        {"blob id", "UPDATE open_segment_checkpoint SET id = x'00ff'",
         CheckpointDiscard::Unreadable},
        {"blank workspace", "UPDATE open_segment_checkpoint SET workspace_id = '  '",
         CheckpointDiscard::Inconsistent},
        {"end before start",
         "UPDATE open_segment_checkpoint SET ended_at = started_at - 10, duration_seconds = 0",
         CheckpointDiscard::Inconsistent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM open_segment_checkpoint");
        checkpoint(now() - 100, now() - 40, 60, now());
        sql(c.fix);
        const auto report = run_startup_housekeeping(b(), clock);
        EXPECT_EQ(report.discarded_checkpoint, c.discard);
        EXPECT_EQ(count("open_segment_checkpoint"), 0);
        EXPECT_EQ(count("pending_segments"), 0);
    }
}

TEST_F(Housekeeping, RecoveryThatCannotBeQueuedKeepsTheCheckpoint) {
    checkpoint(now() - 100, now() - 40, 60, now());
    sql("CREATE TRIGGER refuse BEFORE INSERT ON pending_segments "
        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    const auto report = run_startup_housekeeping(b(), clock);
    EXPECT_EQ(report.recovered_seconds, std::nullopt);
    EXPECT_EQ(count("open_segment_checkpoint"), 1);
}

TEST_F(Housekeeping, PurgesRowsOlderThanThirtyDaysAndRetriesRefusedSegments) {
    const auto old_seg = *b().enqueue_segment(segment_at("w1", now() - 40 * day));
    const auto young_seg = *b().enqueue_segment(segment_at("w1", now() - 2 * day));
    const auto refused = *b().enqueue_segment(segment_at("w2", now() - day));
    ASSERT_TRUE(b().block_segment(refused, "semaine verrouillée"));
    sql(fmt::format("UPDATE pending_segments SET created_at = {} WHERE id = '{}'", now() - 31 * day,
                    old_seg));

    NewAppUsage usage;
    usage.workspace_id = "w1";
    usage.started_at = now() - 100;
    usage.ended_at = now() - 40;
    usage.app_name = "editor";
    for (const char* id : {"old", "young"}) {
        usage.id = id;
        usage.idempotency_key = std::string("key-") + id;
        ASSERT_TRUE(b().enqueue_app_usage(usage));
    }
    sql("UPDATE pending_app_usage SET created_at = strftime('%s','now') - 2592001 "
        "WHERE id = 'old'");

    const auto capture = b().capture_dir();
    NewScreenshot shot;
    shot.workspace_id = "w1";
    shot.captured_at = now();
    for (const char* id : {"old-shot", "young-shot"}) {
        shot.id = id;
        shot.file_path = (capture / (std::string(id) + ".jpg")).string();
        testing::write_file(shot.file_path, "jpeg");
        ASSERT_TRUE(b().enqueue_screenshot(shot));
    }
    sql(fmt::format("UPDATE pending_screenshots SET created_at = {} WHERE id = 'old-shot'",
                    now() - 31 * day));

    const auto report = run_startup_housekeeping(b(), clock);
    EXPECT_EQ(report.purged_segments, 1u);
    EXPECT_EQ(report.purged_app_usage, 1u);
    EXPECT_EQ(report.purged_screenshots, 1u);
    EXPECT_EQ(report.unblocked_segments, 1u);
    EXPECT_EQ(count(fmt::format("pending_segments WHERE id IN ('{}', '{}')", young_seg, refused)),
              2);
    EXPECT_EQ(count("pending_segments WHERE blocked_reason IS NOT NULL"), 0);
    EXPECT_EQ(count("pending_app_usage WHERE id = 'young'"), 1);
    EXPECT_EQ(count("pending_app_usage"), 1);
    EXPECT_FALSE(fs::exists(capture / "old-shot.jpg"));
    EXPECT_TRUE(fs::exists(capture / "young-shot.jpg"));
    EXPECT_EQ(count("pending_screenshots"), 1);
}

TEST_F(Housekeeping, OnlyOldUnreferencedCaptureFilesAreRemoved) {
    const auto capture = b().capture_dir();
    struct File {
        const char* name;
        std::int64_t age_days;
        bool referenced;
        bool removed;
    };
    const File files[] = {
        {"orphan-old.jpg", 31, false, true},    {"orphan-old-upper.JPG", 31, false, true},
        {"orphan-young.jpg", 29, false, false}, {"queued-old.jpg", 31, true, false},
        {"notes-old.txt", 31, false, false},
    };
    for (const auto& f : files) {
        const auto path = capture / f.name;
        testing::write_file(path, "jpeg");
        testing::set_mtime(path, now() - f.age_days * day);
        if (f.referenced) {
            NewScreenshot shot;
            shot.id = f.name;
            shot.workspace_id = "w1";
            shot.captured_at = now();
            shot.file_path = path.string();
            ASSERT_TRUE(b().enqueue_screenshot(shot));
        }
    }
    const auto report = run_startup_housekeeping(b(), clock);
    EXPECT_EQ(report.removed_capture_files, 2u);
    for (const auto& f : files)
        EXPECT_EQ(fs::exists(capture / f.name), !f.removed) << f.name;
}

}  // namespace
}  // namespace quorvin
