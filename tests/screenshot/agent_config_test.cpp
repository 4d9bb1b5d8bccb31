#include "screenshot/agent_config.hpp"

#include <gtest/gtest.h>

#include "support/fake_http.hpp"

namespace quorvin::screenshot {
namespace {

using quorvin::testing::FakeHttp;

constexpr const char* minimal =
    R"({"enabled":true,"intervalSeconds":600,"jpegQuality":70,"captureAllMonitors":false,)"
    R"("onlyWhileTimerRunning":true})";

TEST(AgentConfig, RequiredMembersOnlyTakeTheDefaults) {
    auto config = parse_agent_screenshot_config(minimal);
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(*config, (AgentScreenshotConfig{true, 600, 70, false, true, {}, true, false}));
}

TEST(AgentConfig, EveryMemberAndUnknownOnesIgnored) {
    auto config = parse_agent_screenshot_config(
        R"({"enabled":false,"intervalSeconds":18446744073709551615,"jpegQuality":255,)"
        R"("captureAllMonitors":true,"onlyWhileTimerRunning":false,"excludedApps":["KeePass",""],)"
        R"("notificationEnabled":false,"blur":true,"retentionDays":30,"extra":{"a":[1]}})");
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(*config,
              (AgentScreenshotConfig{
                  false, 18446744073709551615ull, 255, true, false, {"KeePass", ""}, false, true}));
}

struct Refused {
    const char* name;
    std::string body;
    const char* message;  // nullptr: any parser message
};

class AgentConfigRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(AgentConfigRefuses, TheBody) {
    auto config = parse_agent_screenshot_config(GetParam().body);
    ASSERT_FALSE(config);
    if (GetParam().message) {
        EXPECT_EQ(config.error().message(), GetParam().message);
    }
}

std::string with(std::string_view member) {
    std::string body = minimal;
    body.pop_back();
    return body + "," + std::string(member) + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, AgentConfigRefuses,
    ::testing::Values(
        Refused{
            "NoJpegQuality",
            R"({"enabled":true,"intervalSeconds":600,"captureAllMonitors":false,"onlyWhileTimerRunning":true})",
            "missing field `jpegQuality`"},
        Refused{"SeveralMissingReportsTheFirst", R"({"captureAllMonitors":false})",
                "missing field `enabled`"},
        Refused{"OnlyWhileMissing",
                R"({"enabled":true,"intervalSeconds":1,"jpegQuality":1,"captureAllMonitors":true})",
                "missing field `onlyWhileTimerRunning`"},
        Refused{
            "EnabledAsText",
            R"({"enabled":"yes","intervalSeconds":600,"jpegQuality":70,"captureAllMonitors":false,"onlyWhileTimerRunning":true})",
            "invalid type for `enabled`: string, expected a boolean"},
        Refused{
            "NegativeInterval",
            R"({"enabled":true,"intervalSeconds":-1,"jpegQuality":70,"captureAllMonitors":false,"onlyWhileTimerRunning":true})",
            "invalid value for `intervalSeconds`: -1, expected an integer from 0 to "
            "18446744073709551615"},
        Refused{
            "FractionalInterval",
            R"({"enabled":true,"intervalSeconds":1.5,"jpegQuality":70,"captureAllMonitors":false,"onlyWhileTimerRunning":true})",
            "invalid type for `intervalSeconds`: number, expected an unsigned integer"},
        Refused{
            "Quality256",
            R"({"enabled":true,"intervalSeconds":60,"jpegQuality":256,"captureAllMonitors":false,"onlyWhileTimerRunning":true})",
            "invalid value for `jpegQuality`: 256, expected an integer from 0 to 255"},
        Refused{"ExcludedNotStrings", with(R"("excludedApps":["a",1])"),
                "invalid type for `excludedApps`: number, expected a string"},
        Refused{"ExcludedNull", with(R"("excludedApps":null)"),
                "invalid type for `excludedApps`: null, expected an array of strings"},
        Refused{"NotifyNull", with(R"("notificationEnabled":null)"),
                "invalid type for `notificationEnabled`: null, expected a boolean"},
        Refused{"BlurAsNumber", with(R"("blur":1)"),
                "invalid type for `blur`: number, expected a boolean"},
        Refused{"Duplicate", with(R"("enabled":false)"), "duplicate field `enabled`"},
        Refused{"Array", "[1,2]", "invalid type for `agent-config`: array, expected an object"},
        Refused{"NotJson", "<html>", nullptr}, Refused{"Empty", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AgentConfigFetch, GetsThePathUnderTheBaseUrlWithTheReadHeadersAndNoLimit) {
    FakeHttp http;
    http.answer(200, minimal);
    auto config = fetch_agent_config(http, ApiContext{"https://q.example/api//", "ws-9", "tok"});
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->interval_seconds, 600u);

    ASSERT_EQ(http.request_count(), 1u);
    const HttpRequest request = http.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "https://q.example/api/screenshots/agent-config");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(request.header("x-workspace-id"), "ws-9");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.timeout, std::nullopt);
    EXPECT_EQ(request.body, std::nullopt);
}

TEST(AgentConfigFetch, FailuresSayWhatWentWrong) {
    const ApiContext context{"http://127.0.0.1:9", "ws", "tok"};
    struct Case {
        std::function<void(FakeHttp&)> script;
        std::string message;
        std::string chain;
    };
    const std::vector<Case> cases = {
        {[](FakeHttp& h) { h.no_answer("Connection refused"); }, "GET /screenshots/agent-config",
         "GET /screenshots/agent-config: Connection refused"},
        {[](FakeHttp& h) { h.answer(503, minimal); },
         "GET /screenshots/agent-config returned HTTP 503",
         "GET /screenshots/agent-config returned HTTP 503"},
        {[](FakeHttp& h) { h.answer(200, R"({"enabled":true})"); }, "parsing agent-config JSON",
         "parsing agent-config JSON: missing field `intervalSeconds`"},
        {[](FakeHttp& h) { h.answer_cut(200, "{\"ena", "connection reset"); },
         "parsing agent-config JSON", "parsing agent-config JSON: connection reset"},
    };
    for (const Case& c : cases) {
        FakeHttp http;
        c.script(http);
        auto config = fetch_agent_config(http, context);
        ASSERT_FALSE(config) << c.message;
        EXPECT_EQ(config.error().message(), c.message);
        EXPECT_EQ(config.error().chain(), c.chain);
    }
}

}  // namespace
}  // namespace quorvin::screenshot
