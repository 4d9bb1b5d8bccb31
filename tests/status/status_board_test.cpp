#include "status/status_board.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quorvin {
namespace {

using namespace std::chrono_literals;

const SystemTime noon = from_unix_seconds(1'772'366'400);

SegmentPass pass(std::uint32_t uploaded, std::uint32_t failed, std::uint32_t pending,
                 std::uint32_t blocked, std::optional<SyncState> failure = std::nullopt) {
    return {uploaded, failed, pending, blocked, failure};
}

TEST(StatusBoard, SegmentPassSetsTheStateAndTheLastSyncTime) {
    struct Case {
        const char* name;
        SegmentPass pass;
        SyncState state;
        bool last_sync_at;
    };
    const Case cases[] = {
        {"all sent", pass(3, 0, 0, 0), SyncState::synced, true},
        {"nothing to send", pass(0, 0, 0, 0), SyncState::synced, false},
        {"some left", pass(1, 0, 2, 0), SyncState::pending, true},
        {"a row failed", pass(1, 1, 1, 0), SyncState::retrying, true},
        {"only refused rows", pass(0, 0, 0, 2), SyncState::synced, true},
        {"stopped by a failure", pass(1, 0, 4, 0, SyncState::offline), SyncState::offline, false},
    };
    for (const auto& c : cases) {
        StatusBoard board;
        board.record_segment_pass(c.pass, noon);
        const auto status = board.snapshot();
        EXPECT_EQ(status.sync_state, c.state) << c.name;
        EXPECT_EQ(status.last_sync_at.has_value(), c.last_sync_at) << c.name;
        EXPECT_EQ(status.last_sync_uploaded, c.pass.uploaded) << c.name;
        EXPECT_EQ(status.pending_count, c.pass.pending) << c.name;
        EXPECT_EQ(status.blocked_count, c.pass.blocked) << c.name;
        EXPECT_EQ(status.blocked_reason.has_value(), c.pass.blocked > 0) << c.name;
    }
}

// Whether a run is on decides nothing here: the uploader keeps the background's cycles away
// from a run (UploadSchedule's tests).
TEST(StatusBoard, CountsAndTheCycleEnd) {
    StatusBoard board;
    board.record_start(noon, "ws-1");
    EXPECT_EQ(board.run_workspace(), "ws-1");
    board.record_stop();
    EXPECT_FALSE(board.run_workspace());
    board.record_spool(SpoolCounts{.segments = 7});
    auto status = board.snapshot();
    EXPECT_EQ(status.spool.segments, 7u);
    EXPECT_EQ(status.pending_count, 0u) << "counts alone leave the pending count";
    board.record_cycle_end(SpoolCounts{.segments = 5}, SyncState::pending);
    status = board.snapshot();
    EXPECT_EQ(status.pending_count, 5u);
    EXPECT_EQ(status.spool.segments, 5u);
    EXPECT_EQ(status.sync_state, SyncState::pending);
    board.record_cycle_end(std::nullopt, SyncState::retrying);
    status = board.snapshot();
    EXPECT_EQ(status.pending_count, 5u) << "no counts: the last ones stay";
    EXPECT_EQ(status.sync_state, SyncState::retrying);
    EXPECT_FALSE(status.running);
    EXPECT_FALSE(status.started_at);
}

TEST(StatusBoard, BlockedRowsAddUpAcrossPasses) {
    StatusBoard board;
    board.record_segment_pass(pass(0, 0, 0, 2), noon);
    board.record_moved_segments(0, 3, noon + 1min);
    board.record_moved_segments(4, 0, noon + 2min);
    const auto status = board.snapshot();
    EXPECT_EQ(status.blocked_count, 5u);
    EXPECT_EQ(status.blocked_reason, std::string(blocked_segments_summary));
    EXPECT_EQ(status.last_sync_uploaded, 4u);
    EXPECT_EQ(status.last_sync_at, noon + 2min);
}

// The capture, both syncs and the readers write at once: every writer's last change is kept.
TEST(StatusBoard, ConcurrentWritersEachKeepTheirMembers) {
    StatusBoard board;
    constexpr int rounds = 2000;
    {
        std::vector<std::jthread> writers;
        writers.emplace_back([&] {
            for (int i = 1; i <= rounds; ++i)
                board.record_sample({.app = "editor",
                                     .window = std::nullopt,
                                     .idle_seconds = std::uint64_t(i),
                                     .is_idle = false,
                                     .gaps = {}});
        });
        writers.emplace_back([&] {
            for (std::uint32_t i = 1; i <= rounds; ++i)
                board.record_spool(SpoolCounts{.screenshots = i});
        });
        writers.emplace_back([&] {
            for (int i = 1; i <= rounds; ++i)
                board.record_failed_pass("round " + std::to_string(i));
        });
        writers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                const auto status = board.snapshot();
                ASSERT_EQ(status.current_app.has_value(), status.idle_seconds > 0);
            }
        });
    }
    const auto status = board.snapshot();
    EXPECT_EQ(status.idle_seconds, std::uint64_t(rounds));
    EXPECT_EQ(status.spool.screenshots, std::uint32_t(rounds));
    EXPECT_EQ(status.last_error, "sync: round " + std::to_string(rounds));
    EXPECT_EQ(status.sync_state, SyncState::retrying);
}

}  // namespace
}  // namespace quorvin
