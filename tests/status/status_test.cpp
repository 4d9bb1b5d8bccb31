#include "status/status.hpp"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

using namespace std::chrono_literals;

// 2026-03-01T08:00:00Z
const SystemTime base = from_unix_seconds(1'772'352'000);

TEST(TrackerStatus, InitialRecordOnTheWire) {
    EXPECT_EQ(status_to_json(TrackerStatus{}).dump(),
              R"({"running":false,"started_at":null,"current_app":null,"current_window":null,)"
              R"("idle_seconds":0,"is_idle":false,"pending_count":0,"last_sync_at":null,)"
              R"("last_sync_uploaded":0,"last_sync_failed":0,"blocked_count":0,)"
              R"("blocked_reason":null,"last_error":null,"sync_state":"idle",)"
              R"("spool":{"segments":0,"blocked":0,"screenshots":0,"app_usage":0},)"
              R"("recovered_segments":0,"recovered_seconds":0,"local_db_state":"healthy",)"
              R"("local_db_salvaged":0})");
}

TEST(TrackerStatus, EveryMemberOnTheWire) {
    TrackerStatus s;
    s.running = true;
    s.started_at = base + 120ms;
    s.current_app = "Firefox";
    s.current_window = "Quote \" and \\ and \xC3\xA9\n";
    s.idle_seconds = 18'446'744'073'709'551'615ull;
    s.is_idle = true;
    s.pending_count = 4'294'967'295u;
    s.last_sync_at = base;
    s.last_sync_uploaded = 3;
    s.last_sync_failed = 1;
    s.blocked_count = 2;
    s.blocked_reason = "projet archiv\xC3\xA9";
    s.last_error = "sync: HTTP 500 on POST /time-entries";
    s.sync_state = SyncState::server_unavailable;
    s.spool = {5, 2, 7, 9};
    s.recovered_segments = 1;
    s.recovered_seconds = 1234;
    s.local_db_state = DbState::recovered;
    s.local_db_salvaged = 42;
    EXPECT_EQ(
        status_to_json(s).dump(),
        R"({"running":true,"started_at":"2026-03-01T08:00:00.120Z","current_app":"Firefox",)"
        R"("current_window":"Quote \" and \\ and )"
        "\xC3\xA9"
        R"(\n","idle_seconds":18446744073709551615,"is_idle":true,"pending_count":4294967295,)"
        R"("last_sync_at":"2026-03-01T08:00:00Z","last_sync_uploaded":3,"last_sync_failed":1,)"
        R"("blocked_count":2,"blocked_reason":"projet archiv)"
        "\xC3\xA9"
        R"(","last_error":"sync: HTTP 500 on POST /time-entries",)"
        R"("sync_state":"serverUnavailable",)"
        R"("spool":{"segments":5,"blocked":2,"screenshots":7,"app_usage":9},)"
        R"("recovered_segments":1,"recovered_seconds":1234,"local_db_state":"recovered",)"
        R"("local_db_salvaged":42})");
}

TEST(TrackerStatus, UnseenNeedsFollowAsTheLastMemberOnlyWhenOneIsMissing) {
    const std::pair<activity::CaptureGaps, const char*> cases[] = {
        {{}, nullptr},
        {{.idle = true}, R"(["idle"])"},
        {{.window = true, .idle = true, .input = true, .screenshots = true},
         R"(["window","idle","input","screenshots"])"},
        {{.window = true, .screenshots = true}, R"(["window","screenshots"])"},
    };
    for (const auto& [gaps, expected] : cases) {
        TrackerStatus s;
        s.capture_gaps = gaps;
        const Json wire = status_to_json(s);
        if (!expected) {
            EXPECT_FALSE(wire.contains("capture_unavailable"));
            continue;
        }
        EXPECT_EQ(wire.size(), 20u);
        EXPECT_EQ(wire.items().begin().key(), "running");
        EXPECT_EQ(std::prev(wire.end()).key(), "capture_unavailable");
        EXPECT_EQ(wire["capture_unavailable"], Json::parse(expected));
    }
}

TEST(TrackerStatus, TimestampsUseTheShortestExactFraction) {
    const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
        {0ns, "2026-03-01T08:00:00Z"},
        {120ms, "2026-03-01T08:00:00.120Z"},
        {1ms, "2026-03-01T08:00:00.001Z"},
        {123'456us, "2026-03-01T08:00:00.123456Z"},
        {500'001us, "2026-03-01T08:00:00.500001Z"},
        {1ns, "2026-03-01T08:00:00.000000001Z"},
        {999'999'999ns, "2026-03-01T08:00:00.999999999Z"},
    };
    for (const auto& [offset, text] : cases) {
        TrackerStatus s;
        s.started_at = base + offset;
        s.last_sync_at = base + offset;
        const Json wire = status_to_json(s);
        EXPECT_EQ(wire["started_at"], text);
        EXPECT_EQ(wire["last_sync_at"], text);
    }
}

TEST(TrackerStatus, WireTextsOfTheEnumerations) {
    const std::pair<SyncState, const char*> sync[] = {
        {SyncState::idle, "idle"},
        {SyncState::synced, "synced"},
        {SyncState::pending, "pending"},
        {SyncState::offline, "offline"},
        {SyncState::retrying, "retrying"},
        {SyncState::server_unavailable, "serverUnavailable"},
        {SyncState::auth_issue, "authIssue"},
    };
    for (const auto& [state, text] : sync) {
        TrackerStatus s;
        s.sync_state = state;
        EXPECT_EQ(status_to_json(s)["sync_state"], text);
    }
    const std::pair<DbState, const char*> db[] = {{DbState::healthy, "healthy"},
                                                  {DbState::recovered, "recovered"},
                                                  {DbState::unavailable, "unavailable"}};
    for (const auto& [state, text] : db) {
        TrackerStatus s;
        s.local_db_state = state;
        EXPECT_EQ(status_to_json(s)["local_db_state"], text);
    }
}

}  // namespace
}  // namespace quorvin
