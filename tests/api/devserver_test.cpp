// The dev server's own rules, which the sync and the commands rely on in their tests.
#include <gtest/gtest.h>

#include "support/devserver_suite.hpp"

namespace quorvin {
namespace {

class DevServerRules : public testing::DevServerSuite {
  protected:
    static void SetUpTestSuite() { start_server({"--seed", "7"}); }

    std::pair<int, Json> call(const std::string& method, const std::string& path,
                              const Json& body = nullptr, std::string token = {},
                              std::string workspace = {}) {
        if (token.empty())
            token = server().token();
        if (workspace.empty())
            workspace = server().workspace_id();
        std::vector<std::string> headers{"Authorization: Bearer " + token};
        if (workspace != "-")
            headers.push_back("x-workspace-id: " + workspace);
        const auto [status, text] = server().request(
            method, "/api" + path, body.is_null() ? std::string() : body.dump(), headers);
        return {status, Json::parse(text, nullptr, false)};
    }
};

Json segment(const std::string& ref, const std::string& project) {
    return {{"description", "Editor — notes"},
            {"projectId", project},
            {"taskId", nullptr},
            {"startTime", "2026-03-01T07:00:00+00:00"},
            {"endTime", "2026-03-01T07:10:00+00:00"},
            {"billable", false},
            {"source", "desktop-agent"},
            {"sourceRef", ref}};
}

TEST_F(DevServerRules, BearerAndWorkspaceAreChecked) {
    EXPECT_EQ(call("GET", "/projects", nullptr, "qrvagent:nobody").first, 401);
    EXPECT_EQ(call("GET", "/projects", nullptr, {}, "-").first, 400);
    EXPECT_EQ(call("GET", "/projects", nullptr, {}, "c0ffee00-0000-4abc-8def-000000000000").first,
              403);
    EXPECT_EQ(call("GET", "/me/workspaces", nullptr, {}, "-").first, 200);
    EXPECT_EQ(call("GET", "/nothing/here").first, 404);
}

TEST_F(DevServerRules, TimeEntriesAreRecognisedBySourceRef) {
    const std::string project = "a1000000-0000-4000-8000-000000000001";
    EXPECT_EQ(call("POST", "/time-entries", segment("s-1", project)).first, 201);
    const auto [status, body] = call("POST", "/time-entries", segment("s-1", project));
    EXPECT_EQ(status, 409);
    const std::string detail = body["detail"];
    EXPECT_NE(detail.find("sourceRef"), std::string::npos);
    EXPECT_NE(detail.find("already exists"), std::string::npos);
    EXPECT_EQ(server().state()["timeEntries"].size(), 1u);

    const auto archived =
        call("POST", "/time-entries", segment("s-2", "a1000000-0000-4000-8000-0000000000a9"));
    EXPECT_EQ(archived.first, 409);
    EXPECT_NE(archived.second["detail"].get<std::string>().find("archived"), std::string::npos);
    EXPECT_EQ(call("POST", "/time-entries", segment("s-3", "unknown")).first, 404);
}

TEST_F(DevServerRules, UsageAndScreenshotsAreDeduplicated) {
    const Json usage = {{"items",
                         {{{"idempotencyKey", "k1"},
                           {"appName", "Editor"},
                           {"startedAt", "2026-03-01T07:00:00+00:00"},
                           {"endedAt", "2026-03-01T07:10:00+00:00"}},
                          {{"idempotencyKey", "k2"},
                           {"appName", "Terminal"},
                           {"startedAt", "2026-03-01T07:10:00+00:00"},
                           {"endedAt", "2026-03-01T07:20:00+00:00"}}}}};
    EXPECT_EQ(call("POST", "/app-usage", usage).second.dump(),
              R"({"received":2,"inserted":2,"duplicates":0})");
    EXPECT_EQ(call("POST", "/app-usage", usage).second.dump(),
              R"({"received":2,"inserted":0,"duplicates":2})");
    EXPECT_EQ(call("POST", "/app-usage", Json{{"items", 3}}).first, 400);

    const Json shot = {{"idempotencyKey", "shot-1"},
                       {"capturedAt", "2026-03-01T07:00:00+00:00"},
                       {"dataBase64", "/9j/4AAQ"}};
    EXPECT_EQ(call("POST", "/screenshots/upload", shot).first, 201);
    EXPECT_EQ(call("POST", "/screenshots/upload", shot).first, 409);
    Json broken = shot;
    broken["idempotencyKey"] = "shot-2";
    broken["dataBase64"] = "not base64!";
    EXPECT_EQ(call("POST", "/screenshots/upload", broken).first, 422);
    EXPECT_EQ(server().state()["screenshots"].at(0)["dataBytes"], 6);
}

TEST_F(DevServerRules, FaultsHitTheirCountThenStop) {
    server().fault({{"method", "GET"}, {"path", "/api/projects*"}, {"status", 503}, {"count", 2}});
    EXPECT_EQ(call("GET", "/projects").first, 503);
    EXPECT_EQ(call("GET", "/projects/a1000000-0000-4000-8000-000000000001/tasks").first, 503);
    EXPECT_EQ(call("GET", "/projects").first, 200);
    EXPECT_TRUE(server().admin("GET", "/faults").empty());
    EXPECT_EQ(server().received("/api/projects*").size(), 3u);
}

TEST_F(DevServerRules, RandomFaultsHitAboutTheirShare) {
    server().fault({{"path", "/api/me"}, {"status", 500}, {"probability", 0.3}});
    int failed = 0;
    for (int i = 0; i < 100; ++i)
        failed += call("GET", "/me").first == 500 ? 1 : 0;
    EXPECT_GT(failed, 10);
    EXPECT_LT(failed, 50);
}

TEST_F(DevServerRules, PoliciesCanBeScripted) {
    EXPECT_EQ(call("GET", "/app-usage/settings").second["settings"]["enabled"], true);
    server().admin("POST", "/app-usage-settings", {{"enabled", false}});
    EXPECT_EQ(call("GET", "/app-usage/settings").second.dump(),
              R"({"settings":{"enabled":false}})");
    server().admin("POST", "/agent-config", {{"enabled", true}, {"intervalSeconds", 60}});
    EXPECT_EQ(call("GET", "/screenshots/agent-config").second["intervalSeconds"], 60);
}

}  // namespace
}  // namespace quorvin
