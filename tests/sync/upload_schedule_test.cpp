#include "sync/upload_schedule.hpp"

#include <gtest/gtest.h>

#include "loop_fixture.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "sync/uploader.hpp"

namespace quorvin {
namespace {

using namespace testing;
using std::chrono::seconds;

NewSegment project_row() {
    NewSegment row;
    row.project_id = "p-1";
    return row;
}

// The uploader's decisions on a manual clock: the test moves the clock to each due time.
class Schedule : public ::testing::Test, public LoopFixture {
  protected:
    // Seconds since the schedule was made.
    long at() const {
        return std::chrono::duration_cast<seconds>(clock.steady_now() - start).count();
    }
    // Moves to the next due time and runs what is due there; answers that time.
    long step() {
        clock.advance(schedule.next_due() - clock.steady_now());
        schedule.tick();
        return at();
    }
    RunPace pace(seconds period) {
        return RunPace{sync_context(), period, std::make_shared<PolicyCell>()};
    }

    SteadyTime start = clock.steady_now();
    UploadSchedule schedule{targets(), background_deps()};
};

TEST_F(Schedule, NothingRunsBeforeTheBackgroundStarts) {
    EXPECT_EQ(std::chrono::duration_cast<seconds>(schedule.next_due() - start),
              std::chrono::hours(24));
    step();
    EXPECT_EQ(settings_reads, 0);
}

TEST_F(Schedule, BackgroundCyclesTwentySecondsAfterItsStartThenEveryMinute) {
    schedule.start_background();
    std::vector<long> cycles;
    for (int i = 0; i < 4; ++i) {
        const int before = settings_reads;
        const long when = step();
        if (settings_reads > before)
            cycles.push_back(when);
    }
    EXPECT_EQ(cycles, (std::vector<long>{20, 80, 140, 200}));
}

TEST_F(Schedule, RunTicksAtOnceThenEveryPeriod) {
    std::vector<long> ticks;
    schedule.begin_run(pace(seconds(10)));
    for (int i = 0; i < 4; ++i) {
        const int before = policy_fetches;
        ticks.push_back(step());
        EXPECT_EQ(policy_fetches, i == 0 ? before + 1 : before) << "the policy: first cycle";
    }
    EXPECT_EQ(ticks, (std::vector<long>{0, 10, 20, 30}));
    ASSERT_NE(schedule.run(), nullptr);
    EXPECT_EQ(schedule.run()->skip_count(), 0u);
}

// While a run has the uploader, the background's cycles that fall due rest: nothing is read or
// sent, the run's status stays, and the failures are forgotten (the next delay is a minute).
TEST_F(Schedule, BackgroundRestsWhileARunIsOn) {
    schedule.start_background();
    rows.segment(project_row());
    clients.http->answer(503).answer(201);
    EXPECT_EQ(step(), 20);  // the background fails: the next cycle in 120 s
    EXPECT_EQ(status().sync_state, SyncState::server_unavailable);
    clock.advance(seconds(10));
    schedule.begin_run(pace(seconds(3600)));
    EXPECT_EQ(step(), 30);  // the run's first tick uploads the segment
    EXPECT_EQ(status().sync_state, SyncState::synced);
    board.record_sync_state(SyncState::pending);  // the run's own word, kept
    board.record_spool({});

    EXPECT_EQ(step(), 140);  // the background's due cycle rests
    EXPECT_EQ(clients.http->request_count(), 2u);
    EXPECT_EQ(settings_reads, 1);
    EXPECT_EQ(status().sync_state, SyncState::pending);
    EXPECT_EQ(status().spool, SpoolCounts{});

    schedule.end_run(std::nullopt);
    EXPECT_EQ(schedule.run(), nullptr);
    EXPECT_EQ(step(), 200);  // a minute after the rest
    EXPECT_EQ(settings_reads, 2);
    EXPECT_EQ(schedule.background().failed_cycles(), 0u);
}

TEST_F(Schedule, EndOfARunRunsItsFinalPassFirst) {
    schedule.begin_run(pace(seconds(10)));
    step();
    rows.segment(project_row());
    clients.http->answer(201);
    LogCapture logs("tracker");
    schedule.end_run(sync_context());
    EXPECT_EQ(requests_to("/time-entries"), 1u);
    EXPECT_NE(logs.text().find("info final flush: 1 uploaded, 0 pending"), std::string::npos);
    EXPECT_EQ(status().last_sync_uploaded, 1u);
    EXPECT_EQ(schedule.run(), nullptr);
}

// The uploader's thread around the schedule.
TEST(Uploader, RunTicksAtOnceAndTheEndAnswersAfterTheFinalPass) {
    LoopFixture f;
    f.rows.segment(project_row());
    f.clients.http->answer(201).answer(201);
    Uploader uploader(f.targets(), f.background_deps());
    uploader.begin_run(RunPace{sync_context(), seconds(3600), std::make_shared<PolicyCell>()});
    ASSERT_TRUE(eventually([&] { return f.board.snapshot().sync_state == SyncState::synced; }));
    f.rows.segment(project_row());
    LogCapture logs("tracker");
    uploader.end_run(sync_context()).wait();
    EXPECT_EQ(f.clients.http->request_count(), 2u);
    EXPECT_NE(logs.text().find("info final flush: 1 uploaded, 0 pending"), std::string::npos);
    EXPECT_EQ(f.board.snapshot().spool.segments, 0u);
}

}  // namespace
}  // namespace quorvin
