// The three drains with the real HTTP client against tools/devserver over loopback: the
// server's own answers and injected faults.
#include <gtest/gtest.h>

#include <filesystem>

#include "status/status_board.hpp"
#include "support/devserver.hpp"
#include "support/log_capture.hpp"
#include "sync/app_usage_drain.hpp"
#include "sync/run_sync_loop.hpp"
#include "sync/screenshot_drain.hpp"
#include "sync/segment_drain.hpp"
#include "sync_fixtures.hpp"

namespace quorvin {
namespace {

using namespace testing;
namespace fs = std::filesystem;

enum class Fate { uploaded, blocked, retried, kept, dropped };

// The server's projects: the active one and the archived one.
struct Projects {
    std::string active, archived;
};

class SyncIntegration : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server = new DevServerProcess();
        server->start();
        const auto [status, body] = server->request("GET", "/api/projects", "",
                                                    {"Authorization: Bearer " + server->token(),
                                                     "x-workspace-id: " + server->workspace_id()});
        ASSERT_EQ(status, 200) << body;
        for (const auto& project : Json::parse(body)) {
            auto& slot = project["archived"].get<bool>() ? projects.archived : projects.active;
            if (slot.empty())
                slot = project["id"];
        }
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { server->reset(); }

    // The server's workspace, with a short time limit so that timeouts come quickly.
    static SyncContext context() {
        SyncContext c = sync_context(server->base_url());
        c.workspace_id = server->workspace_id();
        c.bearer_token = server->token();
        c.request_timeout = std::chrono::milliseconds(300);
        return c;
    }
    static Json only(const std::string& path, Json rule) {
        rule["method"] = "POST";
        rule["path"] = path;
        rule["count"] = 1;
        return rule;
    }

    static DevServerProcess* server;
    static Projects projects;
};
DevServerProcess* SyncIntegration::server = nullptr;
Projects SyncIntegration::projects;

NewSegment segment_in(const std::string& workspace_id, const std::string& project) {
    NewSegment row;
    row.workspace_id = workspace_id;
    row.project_id = project;
    row.app_name = "firefox";
    row.window_title = "Quarterly report";
    return row;
}

TEST_F(SyncIntegration, SegmentsBecomeTimeEntriesOnce) {
    MemoryBuffer memory;
    const auto a = memory.rows.segment(segment_in(server->workspace_id(), projects.active));
    const auto b = memory.rows.segment(segment_in(server->workspace_id(), projects.active));
    const auto result = drain_segments(context(), memory.buffer);
    ASSERT_FALSE(result.failed()) << result.error->chain();
    EXPECT_EQ(result.uploaded, 2u);

    const auto entries = server->state()["timeEntries"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["sourceRef"], a);
    EXPECT_EQ(entries[1]["sourceRef"], b);
    EXPECT_EQ(entries[0]["source"], "auto_agent");
    EXPECT_EQ(entries[0]["description"], "firefox — Quarterly report");
    EXPECT_EQ(entries[0]["startTime"], "2026-03-01T08:00:00+00:00");
    EXPECT_EQ(entries[0]["durationSeconds"], 30);

    // The same segment queued again (its answer was lost): the server already has it.
    memory.rows.exec(fmt::format(
        "INSERT INTO pending_segments (id, started_at, ended_at, duration_seconds, project_id, "
        "workspace_id) VALUES ('{}', {}, {}, 30, '{}', '{}')",
        a, t0, t0 + 30, projects.active, server->workspace_id()));
    const auto second = drain_segments(context(), memory.buffer);
    EXPECT_EQ(second.uploaded, 1u);
    EXPECT_EQ(second.pending, 0u);
    EXPECT_EQ(server->state()["timeEntries"].size(), 2u);
}

TEST_F(SyncIntegration, SegmentAnswersFromTheServer) {
    struct Case {
        std::string name;
        Json fault;  // null: the server's own answer
        std::string project = "active";
        std::string token;      // empty: the paired one
        std::string workspace;  // empty: the paired one
        Fate fate;
        std::string text;
    };
    const std::string week = "semaine déjà soumise ou approuvée — rouvrez la période";
    const Case cases[] = {
        {"201", nullptr, "active", "", "", Fate::uploaded, ""},
        {"409 archived", nullptr, "archived", "", "", Fate::blocked,
         "projet archivé — restaurez-le ou choisissez un projet actif"},
        {"404 project", nullptr, "p-unknown", "", "", Fate::blocked, "projet ou tâche introuvable"},
        {"401", nullptr, "active", "qrvagent:nobody", "", Fate::retried,
         "HTTP 401 on POST /time-entries"},
        {"403", nullptr, "active", "", "c0ffee00-0000-4000-8000-00000000dead", Fate::blocked,
         "refus du serveur (HTTP 403)"},
        {"409 week",
         {{"status", 409}, {"body", {{"detail", "Semaine soumise"}}}},
         "active",
         "",
         "",
         Fate::blocked,
         week},
        {"409 week html",
         {{"status", 409},
          {"body", "<html><p>Week APPROVED</p></html>"},
          {"contentType", "text/html"}},
         "active",
         "",
         "",
         Fate::blocked,
         week},
        {"409 other",
         {{"status", 409}, {"body", "conflict"}},
         "active",
         "",
         "",
         Fate::blocked,
         "refus du serveur (HTTP 409)"},
        {"413", {{"status", 413}}, "active", "", "", Fate::blocked, "refus du serveur (HTTP 413)"},
        {"422", {{"status", 422}}, "active", "", "", Fate::blocked, "refus du serveur (HTTP 422)"},
        {"408",
         {{"status", 408}},
         "active",
         "",
         "",
         Fate::retried,
         "HTTP 408 on POST /time-entries"},
        {"429",
         {{"status", 429}},
         "active",
         "",
         "",
         Fate::retried,
         "HTTP 429 on POST /time-entries"},
        {"500",
         {{"status", 500}},
         "active",
         "",
         "",
         Fate::retried,
         "HTTP 500 on POST /time-entries"},
        {"503 html",
         {{"status", 503}, {"body", "<h1>down</h1>"}, {"contentType", "text/html"}},
         "active",
         "",
         "",
         Fate::retried,
         "HTTP 503 on POST /time-entries"},
        {"timeout", {{"delayMs", 2000}}, "active", "", "", Fate::retried, "network: timeout"},
        {"closed",
         {{"close", "before_answer"}},
         "active",
         "",
         "",
         Fate::retried,
         "network: connection failed"},
        {"cut 409",
         {{"status", 409},
          {"close", "mid_body"},
          {"body", "a time entry with this sourceRef already exists"}},
         "active",
         "",
         "",
         Fate::blocked,
         "refus du serveur (HTTP 409)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->reset();
        MemoryBuffer memory;
        SyncContext ctx = context();
        if (!c.token.empty())
            ctx.bearer_token = c.token;
        if (!c.workspace.empty())
            ctx.workspace_id = c.workspace;
        const std::string project = c.project == "active"     ? projects.active
                                    : c.project == "archived" ? projects.archived
                                                              : c.project;
        const auto first = memory.rows.segment(segment_in(ctx.workspace_id, project));
        memory.rows.segment(segment_in(ctx.workspace_id, projects.active));
        if (!c.fault.is_null())
            server->fault(only("/api/time-entries", c.fault));

        const auto result = drain_segments(ctx, memory.buffer);

        ASSERT_FALSE(result.failed()) << result.error->chain();
        const auto sent = server->received("/api/time-entries").size();
        switch (c.fate) {
            case Fate::uploaded:
                EXPECT_FALSE(memory.rows.exists("pending_segments", first));
                EXPECT_EQ(result.uploaded, 2u);
                break;
            case Fate::blocked:
                EXPECT_EQ(memory.rows.column("pending_segments", first, "blocked_reason"), c.text);
                EXPECT_EQ(sent, 2u);  // the next one still went
                break;
            default:
                EXPECT_EQ(memory.rows.column("pending_segments", first, "last_error"), c.text);
                EXPECT_EQ(memory.rows.column("pending_segments", first, "attempt_count"), "1");
                EXPECT_EQ(sent, 1u);
                EXPECT_EQ(result.pending, 2u);
                break;
        }
    }
}

TEST_F(SyncIntegration, AppUsageAnswersFromTheServer) {
    struct Case {
        std::string name;
        Json fault;
        std::string token;
        Fate fate;
        std::string text;
    };
    const Case cases[] = {
        {"200", nullptr, "", Fate::uploaded, ""},
        {"200 not json", {{"status", 200}, {"body", "<html>ok</html>"}}, "", Fate::uploaded, ""},
        {"401", nullptr, "qrvagent:nobody", Fate::kept, "HTTP 401 on POST /app-usage|0"},
        {"429", {{"status", 429}}, "", Fate::kept, "HTTP 429 on POST /app-usage|0"},
        {"408", {{"status", 408}}, "", Fate::kept, "HTTP 408 on POST /app-usage|1"},
        {"503", {{"status", 503}}, "", Fate::kept, "HTTP 503 on POST /app-usage|1"},
        {"400", {{"status", 400}}, "", Fate::dropped, ""},
        {"422", {{"status", 422}}, "", Fate::dropped, ""},
        {"timeout", {{"delayMs", 2000}}, "", Fate::kept, "network error on POST /app-usage|0"},
        {"closed",
         {{"close", "before_answer"}},
         "",
         Fate::kept,
         "network error on POST /app-usage|0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->reset();
        MemoryBuffer memory;
        SyncContext ctx = context();
        if (!c.token.empty())
            ctx.bearer_token = c.token;
        NewAppUsage row;
        row.workspace_id = ctx.workspace_id;
        row.window_title = "  " + std::string(130, 'T') + "  ";
        const auto id = memory.rows.app_usage(row);
        row.id.clear();
        row.idempotency_key.clear();
        memory.rows.app_usage(row);
        if (!c.fault.is_null())
            server->fault(only("/api/app-usage", c.fault));

        const auto result = drain_app_usage(ctx, memory.buffer);

        ASSERT_FALSE(result.failed()) << result.error->chain();
        EXPECT_EQ(server->received("/api/app-usage").size(), 1u);
        const auto stored = server->state()["appUsage"];
        if (c.fate == Fate::kept) {
            EXPECT_EQ(memory.rows.column("pending_app_usage", id, "last_error") + "|" +
                          memory.rows.column("pending_app_usage", id, "attempt_count"),
                      c.text);
            EXPECT_EQ(result.pending, 2u);
            continue;
        }
        EXPECT_EQ(result.pending, 0u);
        if (c.name == "200") {
            ASSERT_EQ(stored.size(), 2u);
            EXPECT_EQ(stored[0]["windowTitle"], std::string(120, 'T'));
            EXPECT_EQ(stored[0]["startedAt"], "2026-03-01T08:00:00+00:00");
        }
    }
}

TEST_F(SyncIntegration, ScreenshotAnswersFromTheServer) {
    struct Case {
        std::string name;
        Json fault;
        bool already_there = false;
        Fate fate;
        std::string text;
    };
    const Case cases[] = {
        {"201", nullptr, false, Fate::uploaded, ""},
        {"409 known", nullptr, true, Fate::uploaded, ""},
        {"413",
         {{"status", 413}, {"body", "<html>Request Entity Too Large</html>"}},
         false,
         Fate::dropped,
         "HTTP 413: <html>Request Entity Too Large</html>"},
        {"422",
         {{"status", 422}},
         false,
         Fate::dropped,
         R"(HTTP 422: {"detail":"injected fault"})"},
        {"401", {{"status", 401}}, false, Fate::kept, "HTTP 401 (will retry)|0"},
        {"429", {{"status", 429}}, false, Fate::kept, "HTTP 429 (will retry)|0"},
        {"408", {{"status", 408}}, false, Fate::kept, "HTTP 408 (will retry)|1"},
        {"500", {{"status", 500}}, false, Fate::kept, "HTTP 500 (will retry)|1"},
        {"timeout",
         {{"delayMs", 2000}},
         false,
         Fate::kept,
         "network: timeout on POST /screenshots/upload|0"},
        {"closed",
         {{"close", "before_answer"}},
         false,
         Fate::kept,
         "network: connection failed on POST /screenshots/upload|0"},
    };
    const std::string jpeg = random_bytes(20000, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->reset();
        MemoryBuffer memory;
        NewScreenshot row;
        row.workspace_id = server->workspace_id();
        const auto id = memory.rows.screenshot(jpeg, row);
        const auto next = memory.rows.screenshot(jpeg, row);
        if (c.already_there) {
            // Uploaded once by an earlier run whose answer was lost.
            const Json body = screenshot_body(
                must(memory.buffer.lock()->pending_screenshots_batch(server->workspace_id(), 1))
                    .at(0),
                jpeg);
            ASSERT_EQ(server
                          ->request("POST", "/api/screenshots/upload", body.dump(),
                                    {"Authorization: Bearer " + server->token(),
                                     "x-workspace-id: " + server->workspace_id()})
                          .first,
                      201);
        }
        if (!c.fault.is_null())
            server->fault(only("/api/screenshots/upload", c.fault));
        const auto file = memory.buffer.lock()->capture_dir() / (id + ".jpg");

        const auto result = drain_screenshots(context(), memory.buffer);

        ASSERT_FALSE(result.failed()) << result.error->chain();
        if (c.fate == Fate::kept) {
            EXPECT_EQ(memory.rows.column("pending_screenshots", id, "last_error") + "|" +
                          memory.rows.column("pending_screenshots", id, "attempt_count"),
                      c.text);
            EXPECT_TRUE(fs::exists(file));
            EXPECT_TRUE(memory.rows.exists("pending_screenshots", next));
            continue;
        }
        EXPECT_FALSE(memory.rows.exists("pending_screenshots", id));
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(memory.rows.exists("pending_screenshots", next));
        const auto stored = server->state()["screenshots"];
        ASSERT_EQ(stored.size(), c.fate == Fate::uploaded ? 2u : 1u);
        EXPECT_EQ(stored.back()["idempotencyKey"], next);
        EXPECT_EQ(stored.back()["dataBytes"], jpeg.size());
    }
}

// The run loop reads the workspace's usage policy from the server, within the request time:
// a server that never answers cannot hold the loop (and the stop waiting for it).
TEST_F(SyncIntegration, RunLoopReadsThePolicyWithinTheRequestTime) {
    TempDir dir;
    Guarded<LocalBuffer> buffer(must(LocalBuffer::open_in_memory(dir / "captures")));
    StatusBoard board;
    auto policy = std::make_shared<PolicyCell>();
    server->fault(
        {{"method", "GET"}, {"path", "/api/app-usage/settings"}, {"delayMs", 3000}, {"count", 1}});
    LogCapture logs("sync");
    RunSyncLoop slow({buffer, board}, context(), policy, real_sync_deps());
    slow.tick();
    EXPECT_NE(logs.text().find("warning app_usage.config error: GET /app-usage/settings"),
              std::string::npos)
        << logs.text();
    EXPECT_EQ(policy->get(), AppUsagePolicy{});

    RunSyncLoop fresh({buffer, board}, context(), policy, real_sync_deps());
    fresh.tick();
    EXPECT_EQ(policy->get(), (AppUsagePolicy{true, false, true, true}));  // the demo policy
}

}  // namespace
}  // namespace quorvin
