// Thousands of queued rows uploaded through the run's sync loop while the dev server fails
// about a third of the uploads at random (answers lost, connections dropped, bodies cut,
// refusals), then recovers: every row must arrive exactly once and the buffer end empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/log.hpp"
#include "core/uuid.hpp"
#include "status/status_board.hpp"
#include "support/devserver.hpp"
#include "sync/run_sync_loop.hpp"
#include "sync_fixtures.hpp"

namespace quorvin {
namespace {

using namespace testing;

constexpr int segments = 3000;
constexpr int usage_rows = 3000;
constexpr int screenshots = 300;

// Counts how often each value of `key` appears in the server's list.
std::map<std::string, int> tally(const Json& items, const char* key) {
    std::map<std::string, int> seen;
    for (const auto& item : items)
        ++seen[item.value(key, std::string())];
    return seen;
}

std::map<std::string, int> once_each(const std::vector<std::string>& keys) {
    std::map<std::string, int> expected;
    for (const auto& key : keys)
        expected[key] = 1;
    return expected;
}

TEST(SyncSoak, EveryRowArrivesExactlyOnceThroughRandomFailures) {
    DevServerProcess server;
    server.start({"--seed", "11"});
    const auto [status, body] = server.request(
        "GET", "/api/projects", "",
        {"Authorization: Bearer " + server.token(), "x-workspace-id: " + server.workspace_id()});
    ASSERT_EQ(status, 200);
    const std::string project = Json::parse(body).at(0).at("id");

    TempDir dir;
    Guarded<LocalBuffer> buffer(must(LocalBuffer::open_in_memory(dir / "captures")));
    StatusBoard board;
    std::vector<std::string> segment_ids, usage_keys, shot_ids;
    {
        BufferRows rows(buffer);
        for (int i = 0; i < segments; ++i) {
            NewSegment row;
            row.workspace_id = server.workspace_id();
            row.project_id = project;
            row.app_name = "app-" + std::to_string(i % 7);
            segment_ids.push_back(rows.segment(row));
        }
        for (int i = 0; i < usage_rows; ++i) {
            NewAppUsage row;
            row.workspace_id = server.workspace_id();
            row.id = new_uuid_v4();
            row.idempotency_key = new_uuid_v4();
            rows.app_usage(row);
            usage_keys.push_back(row.idempotency_key);
        }
        for (int i = 0; i < screenshots; ++i) {
            NewScreenshot row;
            row.workspace_id = server.workspace_id();
            row.id = new_uuid_v4();
            shot_ids.push_back(rows.screenshot(random_bytes(6000, i), row));
        }
    }

    // About a third of the uploads fail. Rules are tried in order; the first that draws hits.
    const Json post = {{"method", "POST"}};
    auto rule = [&](const char* path, Json extra) {
        Json r = post;
        r["path"] = path;
        r.update(extra);
        return r;
    };
    server.fault(Json::array({
        // The server stores it, but the answer comes after the client gave up.
        rule("/api/*", {{"delayMs", 600}, {"probability", 0.02}, {"count", 25}}),
        rule("/api/*", {{"close", "before_answer"}, {"probability", 0.12}}),
        rule("/api/*", {{"status", 429}, {"probability", 0.10}}),
        rule("/api/time-entries", {{"status", 503}, {"probability", 0.12}}),
        rule("/api/time-entries", {{"status", 500}, {"close", "mid_body"}, {"probability", 0.05}}),
        rule("/api/*", {{"status", 503}, {"body", "<h1>maintenance</h1>"}, {"probability", 0.05}}),
        rule("/api/*", {{"status", 408}, {"probability", 0.02}}),
        rule("/api/*", {{"status", 401}, {"probability", 0.03}}),
    }));

    SyncContext context = sync_context(server.base_url());
    context.workspace_id = server.workspace_id();
    context.bearer_token = server.token();
    context.request_timeout = std::chrono::milliseconds(250);
    RunSyncLoop loop({buffer, board}, context, std::make_shared<PolicyCell>(), real_sync_deps());
    auto left = [&] {
        const auto counts = must(buffer.lock()->spool_counts(context.workspace_id));
        return counts.segments + counts.blocked + counts.screenshots + counts.app_usage;
    };
    const auto total = left();
    log::get(log::sync).set_level(spdlog::level::err);  // thousands of expected warnings

    // Failing phase: until about half is through. Skipped ticks cost nothing.
    for (int tick = 0; tick < 200'000 && left() > total / 2; ++tick)
        loop.tick();
    const auto failed_requests = server.received("/api/*").size();
    server.clear_faults();
    // Recovery.
    for (int tick = 0; tick < 20'000 && left() > 0; ++tick)
        loop.tick();
    log::get(log::sync).set_level(spdlog::level::info);

    EXPECT_GT(failed_requests, 1000u);
    EXPECT_EQ(left(), 0u);
    const auto state = server.state();
    EXPECT_EQ(tally(state["timeEntries"], "sourceRef"), once_each(segment_ids));
    EXPECT_EQ(tally(state["appUsage"], "idempotencyKey"), once_each(usage_keys));
    EXPECT_EQ(tally(state["screenshots"], "idempotencyKey"), once_each(shot_ids));
    for (const auto& shot : state["screenshots"])
        EXPECT_EQ(shot["dataBytes"], 6000);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "captures"));
    const auto status_now = board.snapshot();
    EXPECT_EQ(status_now.spool, SpoolCounts{});
    EXPECT_EQ(status_now.sync_state, SyncState::synced);
    EXPECT_EQ(status_now.blocked_count, 0u);
}

}  // namespace
}  // namespace quorvin
