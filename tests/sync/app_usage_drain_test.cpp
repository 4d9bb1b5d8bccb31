#include "sync/app_usage_drain.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "support/log_capture.hpp"
#include "sync_fixtures.hpp"

namespace quorvin {
namespace {

using namespace testing;

class AppUsageDrain : public ::testing::Test {
  protected:
    UploadDrainResult drain() {
        return drain_app_usage(sync_context(), memory.buffer, clients.source());
    }
    std::vector<std::string> queue(int count) {
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(memory.rows.app_usage());
        return ids;
    }

    MemoryBuffer memory;
    FakeClients clients;
};

TEST(AppUsageItem, EveryFieldWithTheTitleTrimmedAndCutByCharacters) {
    PendingAppUsage row;
    row.idempotency_key = "key-1";
    row.started_at = t0;
    row.ended_at = t0 + 61;
    row.app_name = "firefox";
    std::string long_title = " \u00a0";
    for (int i = 0; i < 300; ++i)
        long_title += i % 2 ? "é" : "a";
    row.window_title = long_title;
    row.project_id = "p-1";
    row.billable = true;
    row.keystroke_count = 12;
    row.mouse_event_count = 34;
    row.activity_level = 67;

    const Json item = app_usage_item(row);
    std::string cut;
    for (int i = 0; i < 60; ++i)
        cut += "aé";
    Json expected = Json::parse(R"({
        "idempotencyKey": "key-1", "startedAt": "2026-03-01T08:00:00+00:00",
        "endedAt": "2026-03-01T08:01:01+00:00", "appName": "firefox", "windowTitle": "",
        "domain": null, "timeEntryId": null, "projectId": "p-1", "taskId": null,
        "billable": true, "keystrokeCount": 12, "mouseEventCount": 34, "activityLevel": 67})");
    expected["windowTitle"] = cut;
    EXPECT_EQ(item, expected);
    EXPECT_EQ(text::length(item["windowTitle"].get<std::string>()), 120u);

    row.window_title = "   \t ";
    EXPECT_EQ(app_usage_item(row)["windowTitle"], "");
    row.window_title.reset();
    row.activity_level.reset();
    EXPECT_TRUE(app_usage_item(row)["windowTitle"].is_null());
    EXPECT_TRUE(app_usage_item(row)["activityLevel"].is_null());
}

TEST_F(AppUsageDrain, OneRequestPerBatchOfFiftyAndAllDeletedOnSuccess) {
    const auto ids = queue(60);
    clients.http->answer(200, R"({"received": 50, "inserted": 49, "duplicates": 1})");
    clients.http->answer(200, "<html>ok</html>");

    const auto first = drain();
    EXPECT_EQ(first.uploaded, 50u);
    EXPECT_EQ(first.pending, 10u);
    const auto second = drain();
    EXPECT_EQ(second.uploaded, 10u);
    EXPECT_EQ(second.pending, 0u);

    const auto requests = clients.http->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, "http://sync.test/api/app-usage");
    EXPECT_EQ(requests[0].header("x-workspace-id"), "ws-1");
    const auto items = request_json(requests[0])["items"];
    ASSERT_EQ(items.size(), 50u);
    EXPECT_EQ(items[0]["idempotencyKey"], "key-0");
    EXPECT_EQ(items[49]["idempotencyKey"], "key-49");
    EXPECT_EQ(request_json(requests[1])["items"].size(), 10u);
}

TEST_F(AppUsageDrain, AcceptedCountsAreLoggedAtDebugLevel) {
    queue(3);
    clients.http->answer(200, R"({"received": 3, "inserted": 2, "duplicates": 1})");
    clients.http->answer(200, R"({"received": -1, "inserted": 2, "duplicates": 1})");
    LogCapture logs("sync");
    log::get(log::sync).set_level(spdlog::level::debug);
    EXPECT_EQ(drain().uploaded, 3u);
    queue(1);
    EXPECT_EQ(drain().uploaded, 1u);
    log::get(log::sync).set_level(spdlog::level::info);
    EXPECT_NE(logs.text().find("debug app usage: 3 sent, 2 inserted, 1 duplicate"),
              std::string::npos)
        << logs.text();
    EXPECT_NE(logs.text().find("debug app usage: 0 sent, 0 inserted, 0 duplicate"),
              std::string::npos)
        << logs.text();
}

TEST_F(AppUsageDrain, RefusalsKeepCountOrDropTheBatch) {
    enum class Fate { kept_uncounted, kept_counted, dropped };
    struct Case {
        int status;  // or no_connection
        Fate fate;
        std::string text;
        DrainFailure failure;
    };
    const Case cases[] = {
        {401, Fate::kept_uncounted, "HTTP 401 on POST /app-usage", DrainFailure::refused_by_status},
        {429, Fate::kept_uncounted, "HTTP 429 on POST /app-usage", DrainFailure::refused_by_status},
        {408, Fate::kept_counted, "HTTP 408 on POST /app-usage", DrainFailure::refused_by_status},
        {500, Fate::kept_counted, "HTTP 500 on POST /app-usage", DrainFailure::refused_by_status},
        {503, Fate::kept_counted, "HTTP 503 on POST /app-usage", DrainFailure::refused_by_status},
        {400, Fate::dropped, "HTTP 400 on POST /app-usage", DrainFailure::none},
        {413, Fate::dropped, "HTTP 413 on POST /app-usage", DrainFailure::none},
        {422, Fate::dropped, "HTTP 422 on POST /app-usage", DrainFailure::none},
        {no_connection, Fate::kept_uncounted, "network error on POST /app-usage",
         DrainFailure::connection_failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        MemoryBuffer fresh;
        FakeClients http;
        const auto a = fresh.rows.app_usage();
        const auto b = fresh.rows.app_usage();
        script(*http.http, c.status, R"({"detail": "nope"})");
        LogCapture logs("sync");

        const auto result = drain_app_usage(sync_context(), fresh.buffer, http.source());

        ASSERT_FALSE(result.failed());
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.failed_attempts, 2u);
        EXPECT_EQ(result.uploaded, 0u);
        if (c.failure == DrainFailure::refused_by_status) {
            EXPECT_EQ(result.http_status, c.status);
        }
        for (const auto& id : {a, b}) {
            if (c.fate == Fate::dropped) {
                EXPECT_FALSE(fresh.rows.exists("pending_app_usage", id));
                continue;
            }
            EXPECT_EQ(fresh.rows.column("pending_app_usage", id, "last_error"), c.text);
            EXPECT_EQ(fresh.rows.column("pending_app_usage", id, "attempt_count"),
                      c.fate == Fate::kept_counted ? "1" : "0");
            EXPECT_NE(fresh.rows.column("pending_app_usage", id, "last_attempt_at"), "");
        }
        EXPECT_EQ(result.pending, c.fate == Fate::dropped ? 0u : 2u);
        const bool warned =
            logs.text().find("warning app usage drain refused: " + c.text) != std::string::npos;
        EXPECT_EQ(warned, c.status != no_connection) << logs.text();
    }
}

TEST_F(AppUsageDrain, RowIsGivenUpAfterItsFifthCountedFailure) {
    const auto veteran = memory.rows.app_usage();
    const auto newcomer = memory.rows.app_usage();
    memory.rows.set_attempts("pending_app_usage", veteran, 3);
    clients.http->answer(503).answer(503);

    drain();
    EXPECT_EQ(memory.rows.column("pending_app_usage", veteran, "attempt_count"), "4");
    const auto result = drain();  // the veteran's fifth counted failure
    EXPECT_FALSE(memory.rows.exists("pending_app_usage", veteran));
    EXPECT_EQ(memory.rows.column("pending_app_usage", newcomer, "attempt_count"), "2");
    EXPECT_EQ(result.pending, 1u);
}

TEST_F(AppUsageDrain, EmptyQueueOrBrokenBuffer) {
    EXPECT_EQ(drain().pending, 0u);
    EXPECT_EQ(*clients.asked, 0);
    memory.rows.exec("DROP TABLE pending_app_usage");
    const auto broken = drain();
    ASSERT_TRUE(broken.failed());
    EXPECT_EQ(broken.error->message(), "reading pending app usage");
}

}  // namespace
}  // namespace quorvin
