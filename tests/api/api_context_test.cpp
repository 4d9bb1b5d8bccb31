#include "api/api_context.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings/settings.hpp"

namespace quorvin {
namespace {

using ::testing::ElementsAre;

TEST(BuildUrl, JoinsWithExactlyOneSlash) {
    const struct {
        const char* base;
        const char* path;
        const char* url;
    } cases[] = {
        {"https://q.test/api", "/me", "https://q.test/api/me"},
        {"https://q.test/api/", "/me", "https://q.test/api/me"},
        {"https://q.test/api///", "/projects", "https://q.test/api/projects"},
        {"http://localhost:8080/api", "/projects/p1/tasks",
         "http://localhost:8080/api/projects/p1/tasks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(build_url(c.base, c.path), c.url) << c.base;
}

struct CredentialsFixture : ::testing::Test {
    AgentSettings settings = default_settings();
    Result<std::optional<std::string>> token = std::optional<std::string>("qrvagent:abc");
    std::optional<Error> settings_error;
    int token_reads = 0;

    Result<ApiContext> load() {
        return load_credentials({
            .settings = [this]() -> Result<AgentSettings> {
                if (settings_error)
                    return std::unexpected(*settings_error);
                return settings;
            },
            .token =
                [this] {
                    ++token_reads;
                    return token;
                },
        });
    }
};

TEST_F(CredentialsFixture, GathersAddressWorkspaceAndToken) {
    settings.api_base_url = "https://q.test/api/";
    settings.workspace_id = "ws-1";
    const auto context = load();
    ASSERT_TRUE(context) << context.error().message();
    EXPECT_EQ(context->base_url, "https://q.test/api/");  // joined later, stored as is
    EXPECT_EQ(context->workspace_id, "ws-1");
    EXPECT_EQ(context->bearer_token, "qrvagent:abc");
}

TEST_F(CredentialsFixture, NoWorkspaceFailsBeforeTheKeyringIsAsked) {
    const auto context = load();
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().message(), "agent not paired (no workspace_id in settings)");
    EXPECT_EQ(http_failure(context.error()), HttpFailure::not_paired);
    EXPECT_EQ(token_reads, 0);
}

TEST_F(CredentialsFixture, NoTokenIsNotPaired) {
    settings.workspace_id = "ws-1";
    token = std::optional<std::string>();
    const auto context = load();
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().message(), "agent not paired (no bearer in keyring)");
    EXPECT_EQ(http_failure(context.error()), HttpFailure::not_paired);
}

TEST_F(CredentialsFixture, SettingsAndKeyringFailuresPassThroughUnchanged) {
    settings_error = Error("parsing /home/u/.config/desktop-agent/settings.json");
    EXPECT_EQ(load().error().message(), "parsing /home/u/.config/desktop-agent/settings.json");

    settings_error.reset();
    settings.workspace_id = "ws-1";
    token = std::unexpected(Error("The name org.freedesktop.secrets was not provided"));
    EXPECT_EQ(load().error().message(), "The name org.freedesktop.secrets was not provided");
}

TEST(RequestHeaders, EachKindSendsItsOwnSet) {
    const ApiContext context{"https://q.test/api", "ws-1", "tok"};
    const HttpHeader bearer{"Authorization", "Bearer tok"};
    const HttpHeader workspace{"x-workspace-id", "ws-1"};
    const HttpHeader accept{"accept", "application/json"};
    const HttpHeader json{"content-type", "application/json"};
    EXPECT_THAT(request_headers(RequestKind::authenticated_read, context),
                ElementsAre(bearer, workspace, accept));
    EXPECT_THAT(request_headers(RequestKind::workspace_listing, context),
                ElementsAre(bearer, accept));
    EXPECT_THAT(request_headers(RequestKind::json_write, context),
                ElementsAre(bearer, workspace, accept, json));
    EXPECT_THAT(request_headers(RequestKind::sync_upload, context),
                ElementsAre(bearer, workspace, json));
}

TEST(SyncUploadRequest, PostsTheBodyWithTheContextsTimeLimit) {
    SyncContext context;
    context.base_url = "https://q.test/api/";
    context.workspace_id = "ws-1";
    context.bearer_token = "tok";
    EXPECT_EQ(context.request_timeout, std::chrono::seconds(15));
    EXPECT_EQ(context.batch_size, 50u);
    context.request_timeout = std::chrono::milliseconds(250);

    const auto request = sync_upload_request(context, "/time-entries", Json{{"a", 1}});
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://q.test/api/time-entries");
    EXPECT_EQ(request.body, R"({"a":1})");
    EXPECT_EQ(request.timeout, std::chrono::milliseconds(250));
    EXPECT_EQ(request.header("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(request.header("accept"), std::nullopt);
    EXPECT_FALSE(request.follow_redirects);
    EXPECT_TRUE(api_request(RequestKind::authenticated_read, context, "/me", {}).follow_redirects);
}

TEST(HttpFailure, ClassifiesEveryCodeOfTheHttpLayer) {
    const struct {
        Error error;
        HttpFailure kind;
        std::optional<int> status;
    } cases[] = {
        {Error("x", transport_code::connection_failed), HttpFailure::connection_failed, {}},
        {Error("x", transport_code::timed_out), HttpFailure::timed_out, {}},
        {Error("x", transport_code::unreadable), HttpFailure::unreadable, {}},
        {Error("x", transport_code::client_build), HttpFailure::client_build, {}},
        {Error("x", transport_code::not_paired), HttpFailure::not_paired, {}},
        {http_status_error("HTTP 503 on POST /time-entries", 503), HttpFailure::http_status, 503},
        {Error("database is locked", 5), HttpFailure::other, {}},
        {Error("disk I/O error", 266), HttpFailure::other, {}},  // an SQLite extended code
    };
    for (const auto& c : cases) {
        EXPECT_EQ(http_failure(c.error), c.kind) << c.error.code();
        EXPECT_EQ(http_status_of(c.error), c.status) << c.error.code();
        // Context added by callers keeps the classification.
        EXPECT_EQ(http_failure(c.error.context("sync")), c.kind);
    }
}

}  // namespace
}  // namespace quorvin
