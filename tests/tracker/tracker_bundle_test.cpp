#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/temp_dir.hpp"
#include "tracker/tracker.hpp"

namespace quorvin {
namespace {

using namespace std::chrono_literals;

class TrackerBundle : public ::testing::Test {
  protected:
    static LocalBuffer open_buffer(const testing::TempDir& dir) {
        auto buffer = LocalBuffer::open_in_memory(dir / "captures");
        EXPECT_TRUE(buffer) << buffer.error().chain();
        return std::move(*buffer);
    }

    // Queues `count` segments of `workspace`; answers their ids.
    std::vector<std::string> queue_segments(std::string_view workspace, int count) {
        std::vector<std::string> ids;
        auto buffer = tracker.buffer.lock();
        for (int i = 0; i < count; ++i) {
            NewSegment segment;
            segment.workspace_id = std::string(workspace);
            segment.started_at = 1'772'352'000 + i * 100;
            segment.ended_at = segment.started_at + 60;
            segment.duration_seconds = 60;
            auto id = buffer->enqueue_segment(segment);
            EXPECT_TRUE(id) << id.error().chain();
            ids.push_back(id.value_or(""));
        }
        return ids;
    }

    void start_run(std::string_view workspace, std::uint32_t stored_pending) {
        const SystemTime at = from_unix_seconds(1'772'352'000);
        tracker.status.record_segment_pass({0, 0, stored_pending, 0, std::nullopt}, at);
        tracker.status.record_start(at, std::string(workspace));
    }

    testing::TempDir dir;
    Tracker tracker{open_buffer(dir)};
};

TEST_F(TrackerBundle, StartsIdleWithTheBuffersState) {
    EXPECT_EQ(status_snapshot(tracker), TrackerStatus{});
    const Json status = cmd_status(tracker);
    EXPECT_EQ(status.size(), 19u);
    EXPECT_EQ(status["sync_state"], "idle");
    EXPECT_EQ(status["local_db_state"], "healthy");
    EXPECT_FALSE(tracker.desktop_tracking);
    EXPECT_TRUE(tracker.screenshot_notices.enabled);
    EXPECT_FALSE(tracker.screenshot_notices.has_notifier());
}

TEST_F(TrackerBundle, RunningSnapshotCountsPendingSegmentsAfresh) {
    const auto ids = queue_segments("ws-1", 3);
    queue_segments("ws-2", 2);
    ASSERT_TRUE(tracker.buffer.lock()->block_segment(ids[0], "refus\xC3\xA9"));
    start_run("ws-1", 9);

    EXPECT_EQ(cmd_status(tracker)["pending_count"], 2) << "not blocked, this workspace only";
    EXPECT_EQ(tracker.status.snapshot().pending_count, 9u) << "the snapshot is a copy";
}

TEST_F(TrackerBundle, StoppedSnapshotKeepsTheStoredCount) {
    queue_segments("ws-1", 3);
    start_run("ws-1", 7);
    tracker.status.record_stop();
    EXPECT_EQ(status_snapshot(tracker).pending_count, 7u);
}

// A capture tick holds the run and the buffer while it queues a segment; an upload pass holds
// the buffer: the status answers at once all the same.
TEST_F(TrackerBundle, BusyRunAndBufferAnswerAtOnceWithTheStoredCount) {
    queue_segments("ws-1", 3);
    start_run("ws-1", 5);

    std::promise<void> held, release;
    std::thread upload([&] {
        auto run = tracker.state.lock();
        auto buffer = tracker.buffer.lock();
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    auto answer = std::async(std::launch::async, [&] { return status_snapshot(tracker); });
    // Only a guard against hanging the suite: the snapshot must not wait for the buffer.
    const bool answered = answer.wait_for(30s) == std::future_status::ready;
    release.set_value();
    upload.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer.get().pending_count, 5u);
    EXPECT_EQ(status_snapshot(tracker).pending_count, 3u) << "buffer free again: fresh count";
}

}  // namespace
}  // namespace quorvin
