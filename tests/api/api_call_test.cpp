#include "api/api_call.hpp"

#include <gtest/gtest.h>

#include "support/fake_api.hpp"

namespace quorvin {
namespace {

using testing::FakeApi;

TEST(AuthenticatedRead, SendsTheReadHeadersWithTheTenSecondLimit) {
    FakeApi api;
    api.http->answer(200, R"([{"id":"p1"}])");
    const auto answer = authenticated_read("/projects", api.services());
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, Json::parse(R"([{"id":"p1"}])"));

    ASSERT_EQ(api.new_client_timeouts.size(), 1u);
    EXPECT_EQ(api.new_client_timeouts[0], std::chrono::seconds(10));
    const auto request = api.http->requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "https://api.quorvin.test/api/projects");
    EXPECT_EQ(request.timeout, std::chrono::seconds(10));
    EXPECT_EQ(request.header("authorization"), "Bearer qrvagent:secret-token");
    EXPECT_EQ(request.header("x-workspace-id"), api.context.workspace_id);
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.body, std::nullopt);
}

TEST(AuthenticatedRead, ErrorTextsNameTheMethodAndThePath) {
    const struct {
        const char* name;
        std::function<void(testing::FakeHttp&)> script;
        const char* text;
        HttpFailure kind;
    } cases[] = {
        {"refused", [](auto& h) { h.no_answer("Couldn't connect to server"); },
         "network error on GET /projects: Couldn't connect to server",
         HttpFailure::connection_failed},
        {"timeout",
         [](auto& h) {
             h.no_answer("Operation timed out after 10001 ms", transport_code::timed_out);
         },
         "network error on GET /projects: Operation timed out after 10001 ms",
         HttpFailure::timed_out},
        {"404 with a JSON body", [](auto& h) { h.answer(404, R"({"detail":"nope"})"); },
         "HTTP 404 on GET /projects", HttpFailure::http_status},
        {"500 with a cut body", [](auto& h) { h.answer_cut(500, "{", "transfer closed"); },
         "HTTP 500 on GET /projects", HttpFailure::http_status},
        {"html page", [](auto& h) { h.answer(200, "<html><body>hi</body></html>"); },
         "unreadable response from GET /projects: parse error at line 1, column 1: syntax error "
         "while parsing value - invalid literal; last read: '<'",
         HttpFailure::unreadable},
        {"empty body", [](auto& h) { h.answer(200, ""); },
         "unreadable response from GET /projects: parse error at line 1, column 1: syntax error "
         "while parsing value - unexpected end of input; expected '[', '{', or a literal",
         HttpFailure::unreadable},
        {"cut body", [](auto& h) { h.answer_cut(200, "[{\"id\":", "transfer closed early"); },
         "unreadable response from GET /projects: transfer closed early", HttpFailure::unreadable},
    };
    for (const auto& c : cases) {
        FakeApi api;
        c.script(*api.http);
        const auto answer = authenticated_read("/projects", api.services());
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error().message(), c.text) << c.name;
        EXPECT_EQ(http_failure(answer.error()), c.kind) << c.name;
    }
}

TEST(AuthenticatedRead, NothingIsSentWithoutCredentialsOrClient) {
    FakeApi unpaired;
    unpaired.credentials_error = Error("agent not paired (no bearer in keyring)");
    EXPECT_EQ(authenticated_read("/projects", unpaired.services()).error().message(),
              "agent not paired (no bearer in keyring)");
    EXPECT_TRUE(unpaired.new_client_timeouts.empty());
    EXPECT_EQ(unpaired.http->request_count(), 0u);

    FakeApi no_client;
    no_client.client_error = Error("could not build the HTTP client: out of memory");
    EXPECT_EQ(authenticated_read("/projects", no_client.services()).error().message(),
              "could not build the HTTP client: out of memory");
    EXPECT_EQ(no_client.http->request_count(), 0u);
}

TEST(GetJson, IgnoringTheStatusStillNeedsJson) {
    FakeApi api;
    api.http->answer(401, R"({"detail":"bad token"})").answer(502, "Bad Gateway");
    HttpRequest request;
    EXPECT_EQ(get_json(*api.http, request, "/me", StatusCheck::ignore),
              Json::parse(R"({"detail":"bad token"})"));
    EXPECT_EQ(
        get_json(*api.http, request, "/me", StatusCheck::ignore).error().message().substr(0, 34),
        "unreadable response from GET /me: ");
}

TEST(TextHelpers, TrimmedTextOrNullAndPathSegments) {
    const Json object = Json::parse(
        "{\"a\":\"  x y \\u00a0\",\"blank\":\" \\t\\u3000\",\"number\":3,\"empty\":\"\"}");
    EXPECT_EQ(trimmed_text_or_null(object, "a"), "x y");  // no-break space trimmed too
    for (const char* key : {"blank", "number", "empty", "missing"})
        EXPECT_TRUE(trimmed_text_or_null(object, key).is_null()) << key;
    EXPECT_TRUE(trimmed_text_or_null(Json::array(), "a").is_null());

    EXPECT_EQ(path_segment("a1000000-0000-4000-8000-000000000001"),
              "a1000000-0000-4000-8000-000000000001");
    EXPECT_EQ(path_segment("../me?x=1#y"), "..%2Fme%3Fx%3D1%23y");
    EXPECT_EQ(path_segment(".."), "%2E%2E");
    EXPECT_EQ(path_segment("v1.2 é"), "v1.2%20%C3%A9");
}

}  // namespace
}  // namespace quorvin
