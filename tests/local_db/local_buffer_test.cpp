#include "local_db/local_buffer.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "core/guarded.hpp"
#include "local_db/buffer_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quorvin {
namespace {

using testing::query_int;
using testing::segment_at;

constexpr std::int64_t t0 = 1'767'225'600;  // 2026-01-01

class Buffer : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = LocalBuffer::open_in_memory(dir / "screenshots");
        ASSERT_TRUE(opened) << opened.error().chain();
        buffer.emplace(std::move(*opened));
    }
    LocalBuffer& b() { return *buffer; }
    std::int64_t count(const std::string& where) {
        return query_int(b(), "SELECT COUNT(*) FROM " + where);
    }
    SegmentCheckpoint checkpoint(std::string id, std::string workspace, std::int64_t start) {
        SegmentCheckpoint c;
        c.id = std::move(id);
        c.workspace_id = std::move(workspace);
        c.started_at = start;
        c.ended_at = start + 40;
        c.duration_seconds = 40;
        c.app_name = "editor";
        return c;
    }
    NewAppUsage usage(std::string id, std::string key) {
        NewAppUsage u;
        u.id = std::move(id);
        u.workspace_id = "w1";
        u.idempotency_key = std::move(key);
        u.started_at = t0;
        u.ended_at = t0 + 60;
        u.app_name = "editor";
        u.activity_level = 40;
        return u;
    }
    NewScreenshot screenshot(std::string id, std::string workspace = "w1") {
        NewScreenshot s;
        s.id = std::move(id);
        s.workspace_id = std::move(workspace);
        s.captured_at = t0;
        s.monitor_name = "HDMI-1";
        s.width_px = 1920;
        s.height_px = 1080;
        s.file_path = (b().capture_dir() / (s.id + ".jpg")).string();
        s.file_size_bytes = 3;
        return s;
    }

    testing::TempDir dir;
    std::optional<LocalBuffer> buffer;
};

TEST_F(Buffer, InMemoryBufferIsHealthyNotPersistentWithItsCaptureDirectory) {
    EXPECT_FALSE(b().persistent());
    EXPECT_FALSE(b().secondary());
    EXPECT_EQ(b().state(), DbState::healthy);
    EXPECT_EQ(b().problem(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "screenshots"));
}

TEST_F(Buffer, CheckpointIsFoundOnlyForItsWorkspaceAndStartAndUpsertReplacesEveryColumn) {
    ASSERT_TRUE(b().write_checkpoint(checkpoint("seg-1", "w1", t0)));
    EXPECT_EQ(b().find_checkpoint_id("w1", t0).value(), "seg-1");
    EXPECT_EQ(b().find_checkpoint_id("w2", t0).value(), std::nullopt);
    EXPECT_EQ(b().find_checkpoint_id("w1", t0 + 1).value(), std::nullopt);

    auto later = checkpoint("seg-2", "w2", t0 + 100);
    later.app_name = std::nullopt;
    later.billable = true;
    ASSERT_TRUE(b().write_checkpoint(later));
    EXPECT_EQ(count("open_segment_checkpoint"), 1);
    EXPECT_EQ(b().find_checkpoint_id("w2", t0 + 100).value(), "seg-2");
    EXPECT_EQ(count("open_segment_checkpoint WHERE app_name IS NULL AND billable = 1"), 1);

    ASSERT_TRUE(b().clear_checkpoint());
    EXPECT_EQ(count("open_segment_checkpoint"), 0);
}

TEST_F(Buffer, ClosingASegmentReusesTheMatchingCheckpointIdAndAlwaysEmptiesTheCheckpoint) {
    ASSERT_TRUE(b().write_checkpoint(checkpoint("seg-1", "w1", t0)));
    auto id = b().enqueue_segment(segment_at("w1", t0));
    ASSERT_TRUE(id) << id.error().chain();
    EXPECT_EQ(*id, "seg-1");
    EXPECT_EQ(count("open_segment_checkpoint"), 0);

    // A checkpoint of another segment: the closed one gets a fresh UUID, the checkpoint goes.
    ASSERT_TRUE(b().write_checkpoint(checkpoint("seg-9", "w1", t0 + 500)));
    auto fresh = b().enqueue_segment(segment_at("w1", t0 + 100));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(std::regex_match(
        *fresh, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(count("open_segment_checkpoint"), 0);
    EXPECT_EQ(count("pending_segments"), 2);
}

TEST_F(Buffer, ClosingTheSameSegmentTwiceKeepsTheFirstRow) {
    ASSERT_TRUE(b().write_checkpoint(checkpoint("seg-1", "w1", t0)));
    ASSERT_TRUE(b().enqueue_segment(segment_at("w1", t0, 60, "first")));
    ASSERT_TRUE(b().write_checkpoint(checkpoint("seg-1", "w1", t0)));
    auto again = b().enqueue_segment(segment_at("w1", t0, 90, "second"));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, "seg-1");
    EXPECT_EQ(count("pending_segments"), 1);
    EXPECT_EQ(count("pending_segments WHERE window_title = 'first' AND duration_seconds = 60"), 1);
}

TEST_F(Buffer, ClosingASegmentIsAllOrNothing) {
    ASSERT_TRUE(b().write_checkpoint(checkpoint("seg-1", "w1", t0)));
    ASSERT_TRUE(
        b().database().execute_batch("CREATE TRIGGER keep BEFORE DELETE ON open_segment_checkpoint "
                                     "BEGIN SELECT RAISE(ABORT, 'checkpoint pinned'); END"));
    auto id = b().enqueue_segment(segment_at("w1", t0));
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(id.error().message(), "checkpoint pinned");
    EXPECT_EQ(count("pending_segments"), 0);  // the insert was rolled back with it
    EXPECT_EQ(count("open_segment_checkpoint"), 1);
    // The connection is usable again: no transaction was left open.
    ASSERT_TRUE(b().database().execute_batch("DROP TRIGGER keep"));
    EXPECT_TRUE(b().enqueue_segment(segment_at("w1", t0)));
}

TEST_F(Buffer, AppUsageRepeatedIdOrIdempotencyKeyFailsLocally) {
    ASSERT_TRUE(b().enqueue_app_usage(usage("u1", "k1")));
    for (auto [id, key] : {std::pair{"u2", "k1"}, std::pair{"u1", "k2"}}) {
        auto again = b().enqueue_app_usage(usage(id, key));
        ASSERT_FALSE(again) << id << " " << key;
        EXPECT_EQ(again.error().code(), SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(count("pending_app_usage"), 1);
}

TEST_F(Buffer, SegmentBatchSkipsBlockedAndForeignRowsOldestFirstUpToTheLimit) {
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(*b().enqueue_segment(segment_at("w1", t0 + i * 100)));
    const auto foreign = *b().enqueue_segment(segment_at("w2", t0 + 900));
    // created_at decides the order, not the start or the insertion order.
    const std::int64_t created[] = {50, 10, 40, 20, 30};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(b().database().execute(
            "UPDATE pending_segments SET created_at = ?2 WHERE id = ?1", ids[i], created[i]));
    }
    ASSERT_TRUE(b().database().execute("UPDATE pending_segments SET created_at = 1 WHERE id = ?1",
                                       foreign));
    ASSERT_TRUE(b().block_segment(ids[3], "semaine verrouillée"));

    auto batch = b().pending_segments_batch("w1", 3);
    ASSERT_TRUE(batch) << batch.error().chain();
    ASSERT_EQ(batch->size(), 3u);
    EXPECT_EQ((*batch)[0].id, ids[1]);
    EXPECT_EQ((*batch)[1].id, ids[4]);
    EXPECT_EQ((*batch)[2].id, ids[2]);
    EXPECT_EQ((*batch)[0].workspace_id, "w1");
    EXPECT_EQ((*batch)[0].window_title, "Inbox");
    EXPECT_EQ((*batch)[0].duration_seconds, 60);
    EXPECT_EQ(b().pending_segments_batch("w1", 50)->size(), 4u);
}

TEST_F(Buffer, AppUsageAndScreenshotBatchesFilterByWorkspaceOldestFirst) {
    auto other = usage("u0", "k0");
    other.workspace_id = "w2";
    ASSERT_TRUE(b().enqueue_app_usage(other));
    auto u = usage("u1", "k1");
    u.keystroke_count = 12;
    u.mouse_event_count = 7;
    u.billable = true;
    ASSERT_TRUE(b().enqueue_app_usage(u));
    ASSERT_TRUE(b().enqueue_app_usage(usage("u2", "k2")));
    ASSERT_TRUE(b().database().execute_batch(
        "UPDATE pending_app_usage SET created_at = 9 WHERE id = 'u1'; "
        "UPDATE pending_app_usage SET created_at = 1 WHERE id = 'u2'"));
    auto usages = b().pending_app_usage_batch("w1", 50);
    ASSERT_TRUE(usages);
    ASSERT_EQ(usages->size(), 2u);
    EXPECT_EQ((*usages)[0].id, "u2");
    EXPECT_EQ((*usages)[1].keystroke_count, 12);
    EXPECT_EQ((*usages)[1].mouse_event_count, 7);
    EXPECT_TRUE((*usages)[1].billable);
    EXPECT_EQ((*usages)[1].activity_level, 40);
    EXPECT_EQ((*usages)[1].time_entry_id, std::nullopt);

    auto shot = screenshot("s1");
    shot.blurred = true;
    ASSERT_TRUE(b().enqueue_screenshot(shot));
    ASSERT_TRUE(b().enqueue_screenshot(screenshot("s2", "w2")));
    auto shots = b().pending_screenshots_batch("w1", 50);
    ASSERT_TRUE(shots);
    ASSERT_EQ(shots->size(), 1u);
    EXPECT_EQ((*shots)[0].file_path, shot.file_path);
    EXPECT_EQ((*shots)[0].file_format, "jpeg");
    EXPECT_EQ((*shots)[0].width_px, 1920);
    EXPECT_TRUE((*shots)[0].blurred);
}

TEST_F(Buffer, BatchReadFailureNamesWhatWasRead) {
    // A value of the wrong type cannot become a row: the whole read fails, with its context.
    ASSERT_TRUE(b().enqueue_segment(segment_at("w1", t0)));
    ASSERT_TRUE(b().database().execute_batch("UPDATE pending_segments SET started_at = 'soon'"));
    auto batch = b().pending_segments_batch("w1", 50);
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error().message(), "reading pending segments");
    EXPECT_NE(batch.error().chain().find("started_at"), std::string::npos);
}

TEST_F(Buffer, UploadOutcomesCountAttemptsOnlyWhenTheyShould) {
    const auto seg = *b().enqueue_segment(segment_at("w1", t0));
    ASSERT_TRUE(b().fail_segment(seg, "HTTP 503"));
    ASSERT_TRUE(b().fail_segment(seg, "HTTP 502"));
    EXPECT_EQ(b().pending_segments_batch("w1", 1)->at(0).attempt_count, 2);
    EXPECT_EQ(b().pending_segments_batch("w1", 1)->at(0).last_error, "HTTP 502");
    ASSERT_TRUE(b().block_segment(seg, "projet archivé"));
    EXPECT_EQ(count("pending_segments WHERE blocked_reason = 'projet archivé' AND last_error = "
                    "'projet archivé' AND last_attempt_at IS NOT NULL"),
              1);

    ASSERT_TRUE(b().enqueue_app_usage(usage("u1", "k1")));
    ASSERT_TRUE(b().note_app_usage_error("u1", "HTTP 429"));
    ASSERT_TRUE(b().fail_app_usage("u1", "HTTP 500"));
    const auto row = b().pending_app_usage_batch("w1", 1)->at(0);
    EXPECT_EQ(row.attempt_count, 1);
    EXPECT_EQ(row.last_error, "HTTP 500");

    ASSERT_TRUE(b().enqueue_screenshot(screenshot("s1")));
    ASSERT_TRUE(b().note_screenshot_error("s1", "network: timeout on POST /screenshots/upload"));
    ASSERT_TRUE(b().fail_screenshot("s1", "HTTP 500 (will retry)"));
    ASSERT_TRUE(b().fail_screenshot("s1", "HTTP 500 (will retry)"));
    EXPECT_EQ(b().pending_screenshots_batch("w1", 1)->at(0).attempt_count, 2);

    ASSERT_TRUE(b().delete_segment(seg));
    ASSERT_TRUE(b().delete_app_usage("u1"));
    EXPECT_EQ(count("pending_segments") + count("pending_app_usage"), 0);
}

TEST_F(Buffer, DeletingAScreenshotRemovesItsFileAndToleratesAMissingOne) {
    auto with_file = screenshot("s1");
    testing::write_file(with_file.file_path, "jpg");
    ASSERT_TRUE(b().enqueue_screenshot(with_file));
    ASSERT_TRUE(b().enqueue_screenshot(screenshot("s2")));  // its file was never written

    ASSERT_TRUE(b().delete_screenshot("s1"));
    EXPECT_FALSE(std::filesystem::exists(with_file.file_path));
    ASSERT_TRUE(b().delete_screenshot("s2"));
    ASSERT_TRUE(b().delete_screenshot("unknown"));
    EXPECT_EQ(count("pending_screenshots"), 0);
}

TEST_F(Buffer, SpoolCountsAreTheWorkspacesFourCounts) {
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(b().enqueue_segment(segment_at("w1", t0 + i * 100)));
    const auto blocked = *b().enqueue_segment(segment_at("w1", t0 + 900));
    ASSERT_TRUE(b().block_segment(blocked, "refusé"));
    ASSERT_TRUE(b().enqueue_segment(segment_at("w2", t0)));
    ASSERT_TRUE(b().enqueue_screenshot(screenshot("s1")));
    ASSERT_TRUE(b().enqueue_app_usage(usage("u1", "k1")));
    ASSERT_TRUE(b().enqueue_app_usage(usage("u2", "k2")));

    EXPECT_EQ(b().spool_counts("w1").value(),
              (SpoolCounts{.segments = 3, .blocked = 1, .screenshots = 1, .app_usage = 2}));
    EXPECT_EQ(b().spool_counts("w2").value(), (SpoolCounts{.segments = 1}));
    EXPECT_EQ(b().pending_segment_count("w1").value(), 3u);

    ASSERT_TRUE(b().database().execute_batch("DROP TABLE pending_screenshots"));
    auto broken = b().spool_counts("w1");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().code(), SQLITE_ERROR);
}

TEST_F(Buffer, BufferMovesIntoAGuardedSlotWithItsStatements) {
    ASSERT_TRUE(b().enqueue_segment(segment_at("w1", t0)));  // statements now cached
    Guarded<LocalBuffer> guarded(std::move(*buffer));
    buffer.reset();
    EXPECT_EQ(guarded.lock()->pending_segment_count("w1").value(), 1u);
    ASSERT_TRUE(guarded.lock()->enqueue_segment(segment_at("w1", t0 + 100)));
    auto held = guarded.lock();
    EXPECT_FALSE(guarded.try_lock());  // the status snapshot's way in: never waits
    EXPECT_EQ(held->pending_segment_count("w1").value(), 2u);
}

}  // namespace
}  // namespace quorvin
