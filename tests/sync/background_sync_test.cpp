#include "sync/background_sync.hpp"

#include <gtest/gtest.h>

#include "loop_fixture.hpp"
#include "settings/settings.hpp"
#include "support/log_capture.hpp"

namespace quorvin {
namespace {

using namespace testing;
using std::chrono::seconds;

class Background : public ::testing::Test, public LoopFixture {
  protected:
    NewSegment booked() {
        NewSegment row;
        row.project_id = "p-1";
        return row;
    }

    BackgroundSync sync{targets(), background_deps()};
};

TEST_F(Background, NothingQueuedMakesNoRequest) {
    ASSERT_TRUE(
        unlocked_buffer.block_segment(rows.segment(booked()), "refus du serveur (HTTP 403)"));
    EXPECT_EQ(sync.cycle(), seconds(60));
    EXPECT_EQ(*clients.asked, 0);
    EXPECT_EQ(policy_fetches, 0);
    EXPECT_EQ(status().spool, (SpoolCounts{0, 1, 0, 0}));
    EXPECT_EQ(status().sync_state, SyncState::idle);
}

TEST_F(Background, WithoutPairingNothingIsRead) {
    rows.segment(booked());
    settings.workspace_id.reset();
    EXPECT_EQ(sync.cycle(), seconds(60));
    settings.workspace_id = workspace;
    token.reset();
    EXPECT_EQ(sync.cycle(), seconds(60));
    EXPECT_EQ(*clients.asked, 0);
    EXPECT_EQ(status().spool.segments, 1u);  // counted once paired
}

TEST_F(Background, UploadsEveryTableAndReportsSynced) {
    rows.segment(booked());
    rows.segment(booked());
    rows.screenshot();
    rows.app_usage();
    clients.http->answer(201).answer(201).answer(201).answer(200, "{}");
    LogCapture logs("sync");

    EXPECT_EQ(sync.cycle(), seconds(60));

    const auto requests = clients.http->requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].url, "http://sync.test/api/time-entries");
    EXPECT_EQ(request_json(requests[0])["projectId"], "p-1");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer agent-token");
    EXPECT_EQ(requests[2].url, "http://sync.test/api/screenshots/upload");
    EXPECT_EQ(requests[3].url, "http://sync.test/api/app-usage");
    EXPECT_EQ(policy_fetches, 1);
    const auto s = status();
    EXPECT_EQ(s.sync_state, SyncState::synced);
    EXPECT_EQ(s.last_sync_uploaded, 2u);
    EXPECT_EQ(s.last_sync_at, clock.now());
    EXPECT_EQ(s.pending_count, 0u);
    EXPECT_EQ(s.spool, (SpoolCounts{}));
    EXPECT_NE(logs.text().find("info background sync: 2 segment(s) uploaded"), std::string::npos);
}

TEST_F(Background, FailedCyclesDoubleTheDelayUpTo900Seconds) {
    rows.segment(booked());
    for (int i = 0; i < 6; ++i)
        clients.http->answer(503);
    std::vector<long> delays;
    for (int i = 0; i < 6; ++i)
        delays.push_back(sync.cycle().count());
    EXPECT_EQ(delays, (std::vector<long>{120, 240, 480, 900, 900, 900}));
    EXPECT_EQ(status().sync_state, SyncState::server_unavailable);
    EXPECT_EQ(status().pending_count, 1u);

    clients.http->answer(201);
    EXPECT_EQ(sync.cycle(), seconds(60));  // a good cycle ends the back-off
    EXPECT_EQ(status().sync_state, SyncState::synced);
}

TEST_F(Background, OfflineWaitsForTheProbeOrFifteenMinutes) {
    rows.segment(booked());
    network->answer = ConnectivityAnswer::offline;
    clients.http->no_answer("unreachable");
    EXPECT_EQ(sync.cycle(), seconds(60));
    EXPECT_TRUE(sync.offline());
    EXPECT_EQ(status().sync_state, SyncState::offline);

    clock.advance(seconds(60));
    EXPECT_EQ(sync.cycle(), seconds(60));  // still offline: nothing tried
    EXPECT_EQ(clients.http->request_count(), 1u);

    clock.advance(seconds(840));  // 900 s since the state became offline
    clients.http->no_answer("unreachable");
    EXPECT_EQ(sync.cycle(), seconds(60));
    EXPECT_EQ(clients.http->request_count(), 2u);

    clock.advance(seconds(60));
    network->answer = ConnectivityAnswer::online;
    clients.http->answer(201);
    EXPECT_EQ(sync.cycle(), seconds(60));
    EXPECT_FALSE(sync.offline());
    EXPECT_EQ(status().sync_state, SyncState::synced);
}

TEST_F(Background, UsageFollowsTheServerPolicy) {
    rows.app_usage();
    policy_answer = AppUsagePolicy{false, false, false, false};
    EXPECT_EQ(sync.cycle(), seconds(60));
    EXPECT_EQ(clients.http->request_count(), 0u);
    EXPECT_EQ(status().sync_state, SyncState::pending);
    EXPECT_EQ(status().spool.app_usage, 1u);

    policy_answer = fail(Error("GET /app-usage/settings returned HTTP 401 Unauthorized",
                               transport_code::http_status_base + 401));
    EXPECT_EQ(sync.cycle(), seconds(120));
    EXPECT_EQ(status().sync_state, SyncState::auth_issue);
}

TEST_F(Background, BlockedSegmentsAddUp) {
    rows.segment(booked());
    rows.segment(booked());
    clients.http->answer(404).answer(422);
    sync.cycle();
    const auto s = status();
    EXPECT_EQ(s.blocked_count, 2u);
    EXPECT_TRUE(s.blocked_reason);
    EXPECT_EQ(s.spool, (SpoolCounts{0, 2, 0, 0}));
    EXPECT_EQ(s.sync_state, SyncState::synced);
}

TEST_F(Background, BrokenBufferCountsAsAFailedCycle) {
    // Counts still work on this table, the batch read does not.
    rows.exec(
        "DROP TABLE pending_segments; CREATE TABLE pending_segments (id TEXT, workspace_id "
        "TEXT, blocked_reason TEXT, created_at INTEGER); INSERT INTO pending_segments VALUES "
        "('s-1', 'ws-1', NULL, 0)");
    LogCapture logs("sync");
    EXPECT_EQ(sync.cycle(), seconds(120));
    EXPECT_EQ(status().sync_state, SyncState::retrying);
    EXPECT_EQ(status().pending_count, 1u);
    EXPECT_NE(logs.text().find("warning background sync failed: reading pending segments"),
              std::string::npos)
        << logs.text();
}

}  // namespace
}  // namespace quorvin
