#include "sync/run_sync_loop.hpp"

#include <gtest/gtest.h>

#include "core/schedule.hpp"
#include "loop_fixture.hpp"
#include "support/log_capture.hpp"

namespace quorvin {
namespace {

using namespace testing;

NewSegment booked() {
    NewSegment row;
    row.project_id = "p-1";
    row.app_name = "firefox";
    return row;
}

class RunLoop : public ::testing::Test, public LoopFixture {
  protected:
    // Ticks once; answers whether the tick sent anything.
    bool tick() {
        const auto before = clients.http->request_count();
        loop.tick();
        return clients.http->request_count() > before;
    }

    std::shared_ptr<PolicyCell> policy = std::make_shared<PolicyCell>();
    RunSyncLoop loop{targets(), sync_context(), policy, deps()};
};

TEST_F(RunLoop, FailedCyclesSkipOneThreeSevenThenFifteenTicks) {
    rows.segment(booked());
    for (int i = 0; i < 100; ++i)
        clients.http->answer(503);
    std::vector<int> cycles;
    for (int t = 0; t < 50; ++t) {
        if (tick())
            cycles.push_back(t);
    }
    EXPECT_EQ(cycles, (std::vector<int>{0, 2, 6, 14, 30, 46}));
    EXPECT_EQ(loop.backoff_level(), max_backoff_level);
    const auto s = status();
    EXPECT_EQ(s.sync_state, SyncState::server_unavailable);
    EXPECT_EQ(s.last_sync_failed, 1u);
    EXPECT_EQ(s.pending_count, 1u);
    EXPECT_FALSE(s.last_sync_at);
}

TEST_F(RunLoop, FailureKindGivesTheSyncState) {
    struct Case {
        int status;  // or no_connection
        ConnectivityAnswer network;
        SyncState state;
    };
    const Case cases[] = {
        {401, ConnectivityAnswer::unknown, SyncState::auth_issue},
        {429, ConnectivityAnswer::unknown, SyncState::retrying},
        {408, ConnectivityAnswer::unknown, SyncState::retrying},
        {500, ConnectivityAnswer::offline, SyncState::server_unavailable},
        {no_connection, ConnectivityAnswer::offline, SyncState::offline},
        {no_connection, ConnectivityAnswer::unknown, SyncState::retrying},
        {no_connection, ConnectivityAnswer::online, SyncState::retrying},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        LoopFixture f;
        f.network->answer = c.network;
        f.rows.segment(booked());
        script(*f.clients.http, c.status);
        RunSyncLoop run(f.targets(), sync_context(), std::make_shared<PolicyCell>(), f.deps());
        run.tick();
        EXPECT_EQ(f.status().sync_state, c.state);
        EXPECT_EQ(run.skip_count(), c.state == SyncState::offline ? offline_skip_ticks : 1u);
        EXPECT_EQ(f.network->queries.load(), c.status == no_connection ? 1 : 0);
    }
}

TEST_F(RunLoop, OfflineAsksOnEverySkippedTickAndRetriesOnceOnline) {
    rows.segment(booked());
    network->answer = ConnectivityAnswer::offline;
    clients.http->no_answer("network unreachable");
    EXPECT_TRUE(tick());
    EXPECT_TRUE(loop.offline());
    EXPECT_EQ(loop.skip_count(), 60u);

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(tick());
    EXPECT_EQ(network->queries.load(), 4);  // the classification, then one per skipped tick
    EXPECT_EQ(loop.skip_count(), 57u);

    network->answer = ConnectivityAnswer::online;
    clients.http->answer(201);
    LogCapture logs("sync");
    EXPECT_TRUE(tick());
    EXPECT_NE(logs.text().find("info sync: Internet is back, retrying now"), std::string::npos);
    EXPECT_FALSE(loop.offline());
    EXPECT_EQ(loop.skip_count(), 0u);
    EXPECT_EQ(loop.backoff_level(), 0);
    EXPECT_EQ(status().sync_state, SyncState::synced);
}

TEST_F(RunLoop, CycleWithMoreThanABatchLeavesThePendingState) {
    for (int i = 0; i < 60; ++i)
        rows.segment(booked());
    for (int i = 0; i < 60; ++i)
        clients.http->answer(201);
    LogCapture logs("sync");
    loop.tick();
    auto s = status();
    EXPECT_EQ(s.sync_state, SyncState::pending);
    EXPECT_EQ(s.pending_count, 10u);
    EXPECT_EQ(s.last_sync_uploaded, 50u);
    EXPECT_EQ(s.last_sync_failed, 0u);
    EXPECT_EQ(s.last_sync_at, clock.now());
    EXPECT_EQ(s.spool, (SpoolCounts{10, 0, 0, 0}));
    EXPECT_NE(logs.text().find("info sync: 50 uploaded, 10 pending"), std::string::npos);

    clock.advance(std::chrono::seconds(10));
    loop.tick();
    s = status();
    EXPECT_EQ(s.sync_state, SyncState::synced);
    EXPECT_EQ(s.pending_count, 0u);
    EXPECT_EQ(s.last_sync_at, clock.now());
}

TEST_F(RunLoop, BlockedSegmentsRaiseTheCountWithTheFrenchSummary) {
    rows.segment(booked());
    clients.http->answer(409, R"({"detail": "project is archived"})");
    loop.tick();
    rows.segment(booked());
    clients.http->answer(403);
    loop.tick();
    const auto s = status();
    EXPECT_EQ(s.blocked_count, 2u);
    EXPECT_EQ(s.blocked_reason,
              "Des entrées ont été refusées par le serveur (projet archivé, semaine soumise…). "
              "Elles sont conservées et seront retentées au prochain lancement.");
    EXPECT_EQ(s.sync_state, SyncState::synced);
    EXPECT_EQ(s.spool.blocked, 2u);
    EXPECT_TRUE(s.last_sync_at);
}

TEST_F(RunLoop, PolicyIsFetchedInTheFirstCycleThenEveryTwentieth) {
    std::vector<int> fetched_at;
    for (int cycle = 1; cycle <= 45; ++cycle) {
        const int before = policy_fetches;
        loop.tick();
        if (policy_fetches > before)
            fetched_at.push_back(cycle);
    }
    EXPECT_EQ(fetched_at, (std::vector<int>{1, 21, 41}));
}

TEST_F(RunLoop, CycleEndedBySegmentsDoesNotCountTowardsTheRefresh) {
    rows.segment(booked());
    clients.http->answer(503).answer(201);
    loop.tick();  // fails at segments
    EXPECT_EQ(policy_fetches, 0);
    loop.tick();  // skipped
    loop.tick();
    EXPECT_EQ(policy_fetches, 1);
}

TEST_F(RunLoop, RefreshedPolicyDecidesWhetherUsageIsSent) {
    const auto usage = rows.app_usage();
    policy_answer = AppUsagePolicy{false, true, false, false};
    LogCapture logs("sync");
    loop.tick();
    EXPECT_EQ(policy->get(), (AppUsagePolicy{false, true, false, false}));
    EXPECT_NE(logs.text().find("info app_usage.config ok enabled=false domains=true titles=false"),
              std::string::npos)
        << logs.text();
    EXPECT_EQ(requests_to("/app-usage"), 0u);
    EXPECT_TRUE(rows.exists("pending_app_usage", usage));
    EXPECT_EQ(status().spool.app_usage, 1u);
}

TEST_F(RunLoop, FailedRefreshKeepsTheSwitches) {
    policy->set({true, false, true, false});
    policy_answer = fail("GET /app-usage/settings returned HTTP 404 Not Found");
    clients.http->answer(200, "{}");
    rows.app_usage();
    LogCapture logs("sync");
    loop.tick();
    EXPECT_EQ(policy->get(), (AppUsagePolicy{true, false, true, false}));
    EXPECT_NE(logs.text().find("warning app_usage.config error: GET /app-usage/settings returned "
                               "HTTP 404 Not Found"),
              std::string::npos);
    EXPECT_EQ(requests_to("/app-usage"), 1u);
}

TEST_F(RunLoop, UploadedScreenshotsAreAnnouncedWhenTheFlagSaysSo) {
    std::vector<std::uint32_t> announced;
    notices.set_notifier([&](std::uint32_t n) { announced.push_back(n); });
    rows.screenshot();
    rows.screenshot();
    clients.http->answer(201).answer(409);
    LogCapture logs("sync");
    loop.tick();
    EXPECT_EQ(announced, (std::vector<std::uint32_t>{2}));
    EXPECT_NE(logs.text().find("info screenshot sync: 2 uploaded, 0 failed, 0 pending"),
              std::string::npos);

    notices.enabled = false;
    rows.screenshot();
    clients.http->answer(201);
    loop.tick();
    loop.tick();  // nothing uploaded: nothing announced either
    EXPECT_EQ(announced, (std::vector<std::uint32_t>{2}));
}

TEST_F(RunLoop, ScreenshotTemporaryFailureEndsTheCycleAndBacksOff) {
    rows.screenshot();
    rows.app_usage();
    clients.http->answer(503);
    loop.tick();
    EXPECT_EQ(status().sync_state, SyncState::server_unavailable);
    EXPECT_EQ(loop.skip_count(), 1u);
    EXPECT_EQ(requests_to("/app-usage"), 0u);
    EXPECT_EQ(policy_fetches, 0);
}

TEST_F(RunLoop, FinalRefusalOfUsageDoesNotSlowTheLoop) {
    rows.app_usage();
    clients.http->answer(400);
    loop.tick();
    EXPECT_EQ(loop.skip_count(), 0u);
    EXPECT_EQ(status().sync_state, SyncState::synced);
    EXPECT_EQ(status().spool.app_usage, 0u);
}

TEST_F(RunLoop, UsageTemporaryFailureBacksOffWithItsState) {
    rows.app_usage();
    clients.http->answer(401);
    loop.tick();
    EXPECT_EQ(status().sync_state, SyncState::auth_issue);
    EXPECT_EQ(loop.skip_count(), 1u);
}

TEST_F(RunLoop, BrokenBufferIsReportedAsRetrying) {
    rows.exec("DROP TABLE pending_segments");
    LogCapture logs("sync");
    loop.tick();
    const auto s = status();
    EXPECT_EQ(s.sync_state, SyncState::retrying);
    ASSERT_TRUE(s.last_error);
    EXPECT_TRUE(s.last_error->starts_with("sync: reading pending segments: ")) << *s.last_error;
    EXPECT_EQ(loop.skip_count(), 1u);
    EXPECT_NE(logs.text().find("error sync drain failed: reading pending segments"),
              std::string::npos);
}

// The loop's timer: the first tick at once, then multiples of the period; a long tick makes
// the loop skip what fell due meanwhile.
TEST(SyncSchedule, FirstTickAtOnceThenMultiplesOfThePeriodSkippingMissedOnes) {
    ManualClock clock;
    const auto start = clock.steady_now();
    std::vector<long> ticks;
    run_periodic(
        clock, std::chrono::seconds(10),
        [&](SteadyTime deadline) {
            if (deadline > clock.steady_now())
                clock.advance(deadline - clock.steady_now());
            return ticks.size() == 4;
        },
        [&] {
            ticks.push_back(
                std::chrono::duration_cast<std::chrono::seconds>(clock.steady_now() - start)
                    .count());
            if (ticks.size() == 2)
                clock.advance(std::chrono::seconds(25));  // a slow server
        },
        FirstTick::at_once);
    EXPECT_EQ(ticks, (std::vector<long>{0, 10, 40, 50}));
}

}  // namespace
}  // namespace quorvin
