#include "sync/final_flush.hpp"

#include <gtest/gtest.h>

#include "loop_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorvin {
namespace {

using namespace testing;

class FinalFlush : public ::testing::Test, public LoopFixture {
  protected:
    void SetUp() override {
        NewSegment row;
        row.project_id = "p-1";
        rows.segment(row);
        rows.segment(row);
        rows.screenshot();
        rows.app_usage();
    }
    void flush() { final_flush(targets(), sync_context(), deps()); }
};

TEST_F(FinalFlush, UploadsSegmentsOnlyAndReportsThePass) {
    clients.http->answer(201).answer(201);
    LogCapture logs("tracker");
    flush();
    EXPECT_EQ(clients.http->request_count(), 2u);
    EXPECT_EQ(requests_to("/time-entries"), 2u);
    EXPECT_EQ(policy_fetches, 0);
    const auto s = status();
    EXPECT_EQ(s.last_sync_uploaded, 2u);
    EXPECT_EQ(s.last_sync_failed, 0u);
    EXPECT_EQ(s.pending_count, 0u);
    EXPECT_EQ(s.last_sync_at, clock.now());
    EXPECT_EQ(s.sync_state, SyncState::synced);
    EXPECT_EQ(s.spool, (SpoolCounts{0, 0, 1, 1}));
    EXPECT_NE(logs.text().find("info final flush: 2 uploaded, 0 pending"), std::string::npos);
}

TEST_F(FinalFlush, TemporaryFailureIsClassified) {
    struct Case {
        int status;  // or no_connection
        ConnectivityAnswer network;
        SyncState state;
    };
    const Case cases[] = {
        {503, ConnectivityAnswer::unknown, SyncState::server_unavailable},
        {401, ConnectivityAnswer::unknown, SyncState::auth_issue},
        {no_connection, ConnectivityAnswer::offline, SyncState::offline},
        {no_connection, ConnectivityAnswer::unknown, SyncState::retrying},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        LoopFixture f;
        NewSegment row;
        row.project_id = "p-1";
        f.rows.segment(row);
        f.network->answer = c.network;
        script(*f.clients.http, c.status);
        final_flush(f.targets(), sync_context(), f.deps());
        const auto s = f.status();
        EXPECT_EQ(s.sync_state, c.state);
        EXPECT_EQ(s.last_sync_failed, 1u);
        EXPECT_EQ(s.pending_count, 1u);
        EXPECT_FALSE(s.last_sync_at);
        EXPECT_EQ(s.spool.segments, 1u);
    }
}

TEST_F(FinalFlush, PassFailingAsAWholeKeepsTheRows) {
    rows.exec("DROP TABLE pending_segments");
    LogCapture logs("tracker");
    flush();
    const auto s = status();
    EXPECT_EQ(s.sync_state, SyncState::retrying);
    ASSERT_TRUE(s.last_error);
    EXPECT_TRUE(s.last_error->starts_with("sync: reading pending segments")) << *s.last_error;
    EXPECT_NE(logs.text().find("warning final flush failed, rows kept on disk: reading pending "
                               "segments"),
              std::string::npos);
    EXPECT_EQ(clients.http->request_count(), 0u);
}

}  // namespace
}  // namespace quorvin
