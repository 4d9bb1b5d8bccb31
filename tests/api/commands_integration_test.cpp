// The server commands end to end against tools/devserver over loopback.
#include <gtest/gtest.h>

#include "api/account.hpp"
#include "api/today.hpp"
#include "settings/settings.hpp"
#include "support/devserver_suite.hpp"
#include "support/fake_secret_backend.hpp"
#include "support/manual_clock.hpp"
#include "tasks/tasks.hpp"

namespace quorvin {
namespace {

class CommandsIntegration : public testing::DevServerSuite {
  protected:
    // Never read: the credentials below replace the settings' and the keyring's.
    const SettingsStore unused_settings = SettingsStore::in_config_dir();
    mutable testing::FakeSecretBackend unused_keyring;
    ApiServices services() {
        ApiServices s = real_api_services(unused_settings, unused_keyring);
        s.credentials = [c = ApiContext{server().base_url(), server().workspace_id(),
                                        server().token()}]() -> Result<ApiContext> { return c; };
        return s;
    }
};

TEST_F(CommandsIntegration, AccountAndWorkspaceLabel) {
    const auto account = cmd_account_info(services());
    ASSERT_TRUE(account) << account.error().message();
    EXPECT_EQ(account->dump(),
              R"({"email":"demo@quorvin.test","name":"Demo User",)"
              R"("organization":"Demo Organization","workspace":"Demo Workspace"})");

    // The paired workspace is the second of the user's two.
    const auto label = cmd_workspace_label(services());
    ASSERT_TRUE(label) << label.error().message();
    EXPECT_EQ(label->dump(),
              R"({"organization":"Demo Organization","workspace":"Demo Workspace"})");
    const auto listing = server().received("/api/me/workspaces").at(0);
    EXPECT_FALSE(listing["headers"].contains("x-workspace-id"));
}

TEST_F(CommandsIntegration, ProjectsAndTasks) {
    const auto projects = cmd_list_projects(services());
    ASSERT_TRUE(projects) << projects.error().message();
    ASSERT_EQ(projects->size(), 3u);
    EXPECT_EQ((*projects)[0].dump(),
              R"({"id":"a1000000-0000-4000-8000-000000000001","name":"Website redesign"})");

    const std::string project = (*projects)[0]["id"];
    const auto tasks = cmd_list_tasks(project, services());
    ASSERT_TRUE(tasks) << tasks.error().message();
    ASSERT_EQ(tasks->size(), 2u);
    EXPECT_EQ((*tasks)[1]["name"], "Style guide");
    EXPECT_EQ((*tasks)[1]["project_id"], project);
    EXPECT_TRUE((*tasks)[1]["description"].is_null());

    const auto created =
        cmd_create_task(project, " Copy ", " for the home page ", "IN_PROGRESS", services());
    ASSERT_TRUE(created) << created.error().message();
    EXPECT_EQ((*created)["name"], "Copy");
    EXPECT_EQ((*created)["status"], "in_progress");
    EXPECT_EQ((*created)["description"], "for the home page");
    EXPECT_EQ(cmd_list_tasks(project, services())->size(), 3u);
}

TEST_F(CommandsIntegration, TaskCreationRefusals) {
    EXPECT_EQ(cmd_create_task("a1000000-0000-4000-8000-0000000000a9", "A", std::nullopt, "todo",
                              services())
                  .error()
                  .message(),
              "project is archived");
    EXPECT_EQ(cmd_create_task("nope", "A", std::nullopt, "todo", services()).error().message(),
              "project not found");
    EXPECT_EQ(cmd_list_tasks("nope", services()).error().message(),
              "HTTP 404 on GET /projects/nope/tasks");

    ApiServices stranger = services();
    stranger.credentials = [this]() -> Result<ApiContext> {
        return ApiContext{server().base_url(), server().workspace_id(), "qrvagent:unknown"};
    };
    EXPECT_EQ(cmd_list_projects(stranger).error().message(), "HTTP 401 on GET /projects");
}

TEST_F(CommandsIntegration, RedirectedTaskCreationIsNotFollowed) {
    const std::string path = "/api/projects/a1000000-0000-4000-8000-000000000001/tasks";
    server().fault(
        {{"method", "POST"}, {"path", path}, {"redirect", server().origin() + path}, {"count", 1}});
    EXPECT_EQ(cmd_create_task("a1000000-0000-4000-8000-000000000001", "A", std::nullopt, "todo",
                              services())
                  .error()
                  .message(),
              "HTTP 302 on POST /projects/a1000000-0000-4000-8000-000000000001/tasks");
    EXPECT_EQ(server().received(path).size(), 1u);
}

TEST_F(CommandsIntegration, TodayAddsTheEntriesTheServerHasForTheLocalDay) {
    server().admin("POST", "/time-entries", Json::parse(R"([
        {"startTime":"2026-03-01T07:00:00+00:00","endTime":"2026-03-01T07:30:00+00:00",
         "durationSeconds":1800},
        {"startTime":"2026-03-01T07:40:00+00:00","endTime":"2026-03-01T07:45:00+00:00"},
        {"startTime":"2026-02-28T10:00:00+00:00","endTime":"2026-02-28T11:00:00+00:00",
         "durationSeconds":3600},
        {"startTime":"2026-03-01T06:00:00+00:00","endTime":"2026-03-01T07:00:00+00:00",
         "durationSeconds":3600,"userId":"someone-else"}])"));
    testing::ManualClock clock(from_unix_seconds(1'772'352'000));  // 2026-03-01T08:00:00Z
    ApiServices s = services();
    s.clock = &clock;
    s.local_midnight = [](SystemTime now) { return local_midnight_in("Europe/Paris", now); };

    const auto seconds = cmd_today_tracked_seconds(s);
    ASSERT_TRUE(seconds) << seconds.error().message();
    EXPECT_EQ(*seconds, 1800 + 300);

    const auto query = server().received("/api/time-entries").at(0);
    EXPECT_EQ(query["query"]["startDate"], "2026-02-28T23:00:00+00:00");
    EXPECT_EQ(query["query"]["endDate"], "2026-03-01T08:00:00+00:00");
    EXPECT_EQ(query["query"]["userId"], "7d1c2a4e-5b6f-4a8c-9d0e-1f2a3b4c5d6e");
    EXPECT_EQ(query["query"]["limit"], "200");
    EXPECT_NE(
        query["target"].get<std::string>().find("startDate=2026-02-28T23%3A00%3A00%2B00%3A00"),
        std::string::npos);
}

TEST_F(CommandsIntegration, TodayReportsWhatTheServerAnswers) {
    server().fault({{"path", "/api/me"}, {"status", 401}, {"count", 1}});
    EXPECT_EQ(cmd_today_tracked_seconds(services()).error().message(),
              "GET /me returned no user id");
    EXPECT_EQ(server().received("/api/time-entries").size(), 0u);

    server().fault({{"path", "/api/time-entries"},
                    {"status", 500},
                    {"body", "Internal Server Error"},
                    {"contentType", "text/plain"},
                    {"count", 1}});
    const auto answer = cmd_today_tracked_seconds(services());
    ASSERT_FALSE(answer);
    EXPECT_TRUE(
        answer.error().message().starts_with("unreadable response from GET /time-entries: "))
        << answer.error().message();
}

}  // namespace
}  // namespace quorvin
