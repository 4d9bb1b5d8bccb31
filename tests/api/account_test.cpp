#include "api/account.hpp"

#include <gtest/gtest.h>

#include "support/fake_api.hpp"

namespace quorvin {
namespace {

using testing::FakeApi;

TEST(AccountInfo, NormalisesEachFieldOnItsOwn) {
    const struct {
        const char* body;
        const char* answer;
    } cases[] = {
        {R"({"user":{"email":"  ana@q.test ","name":""}})",
         R"({"email":"ana@q.test","name":null,"organization":null,"workspace":null})"},
        {R"({"user":{"email":"a@q.test","name":" Ana "},"organization":{"name":"Org"},
             "workspace":{"name":"  WS"}})",
         R"({"email":"a@q.test","name":"Ana","organization":"Org","workspace":"WS"})"},
        {R"({"user":"ana","organization":{"name":7},"workspace":[{"name":"WS"}]})",
         R"({"email":null,"name":null,"organization":null,"workspace":null})"},
        {R"([{"user":{"email":"a@q.test"}}])",
         R"({"email":null,"name":null,"organization":null,"workspace":null})"},
    };
    for (const auto& c : cases) {
        FakeApi api;
        api.http->answer(200, c.body);
        const auto answer = cmd_account_info(api.services());
        ASSERT_TRUE(answer) << answer.error().message();
        EXPECT_EQ(answer->dump(), Json::parse(c.answer).dump()) << c.body;
    }
}

TEST(AccountInfo, AsksForMeWithTheWorkspaceHeader) {
    FakeApi api;
    api.http->answer(200, "{}");
    ASSERT_TRUE(cmd_account_info(api.services()));
    const auto request = api.http->requests().at(0);
    EXPECT_EQ(request.url, "https://api.quorvin.test/api/me");
    EXPECT_EQ(request.header("x-workspace-id"), api.context.workspace_id);
    EXPECT_EQ(api.new_client_timeouts.at(0), std::chrono::seconds(10));
}

TEST(AccountInfo, FailuresUseTheMePath) {
    FakeApi api;
    api.http->answer(403, "{}").answer(200, "oops").no_answer("reset by peer");
    EXPECT_EQ(cmd_account_info(api.services()).error().message(), "HTTP 403 on GET /me");
    EXPECT_EQ(cmd_account_info(api.services()).error().message().substr(0, 34),
              "unreadable response from GET /me: ");
    EXPECT_EQ(cmd_account_info(api.services()).error().message(),
              "network error on GET /me: reset by peer");
}

TEST(WorkspaceLabel, PicksThePairedWorkspaceFromTheList) {
    FakeApi api;
    const std::string paired = api.context.workspace_id;
    const struct {
        std::string body;
        const char* answer;
    } cases[] = {
        {R"([{"id":"other","name":"A","organization":{"name":"OA"}},)"
         R"({"id":")" +
             paired + R"(","name":" Mine ","organization":{"name":"My Org"}}])",
         R"({"organization":"My Org","workspace":"Mine"})"},
        // The id is compared byte for byte; other element shapes are skipped.
        {R"([7,{"id":"x"},{"id":"3B7E1A52-9C4D-4F7A-8E21-6D0B5C9A1F30","name":"Upper"}])",
         R"({"organization":null,"workspace":null})"},
        {R"({"id":")" + paired + R"(","name":"Mine"})",
         R"({"organization":null,"workspace":null})"},
        {"[]", R"({"organization":null,"workspace":null})"},
        {R"([{"id":")" + paired + R"(","name":"Mine","organization":"flat"}])",
         R"({"organization":null,"workspace":"Mine"})"},
    };
    for (const auto& c : cases) {
        FakeApi run;
        run.http->answer(200, c.body);
        const auto answer = cmd_workspace_label(run.services());
        ASSERT_TRUE(answer) << answer.error().message();
        EXPECT_EQ(answer->dump(), Json::parse(c.answer).dump()) << c.body;
    }
}

TEST(WorkspaceLabel, ListsWithoutTheWorkspaceHeader) {
    FakeApi api;
    api.http->answer(200, "[]").answer(500, "");
    ASSERT_TRUE(cmd_workspace_label(api.services()));
    const auto request = api.http->requests().at(0);
    EXPECT_EQ(request.url, "https://api.quorvin.test/api/me/workspaces");
    EXPECT_EQ(request.header("x-workspace-id"), std::nullopt);
    EXPECT_EQ(request.header("authorization"), "Bearer qrvagent:secret-token");
    EXPECT_EQ(cmd_workspace_label(api.services()).error().message(),
              "HTTP 500 on GET /me/workspaces");
}

TEST(AccountCommands, UnpairedAgentSendsNothing) {
    FakeApi api;
    api.credentials_error = Error("agent not paired (no bearer in keyring)");
    EXPECT_EQ(cmd_account_info(api.services()).error().message(),
              "agent not paired (no bearer in keyring)");
    EXPECT_EQ(cmd_workspace_label(api.services()).error().message(),
              "agent not paired (no bearer in keyring)");
    EXPECT_EQ(api.http->request_count(), 0u);
}

}  // namespace
}  // namespace quorvin
