#include "connection_code/connection_code.hpp"

#include <gtest/gtest.h>

#include "connection_code/agent_key.hpp"

namespace quorvin {
namespace {

constexpr const char* workspace = "3b7e1a52-9c4d-4f7a-8e21-6d0b5c9a1f30";

std::string code(const std::string& url, const std::string& ws, const std::string& token) {
    return R"({"apiBaseUrl":)" + url + R"(,"workspaceId":)" + ws + R"(,"token":)" + token + "}";
}
std::string quoted(const std::string& text) {
    return Json(text).dump();
}
const std::string good_url = quoted("https://q.test/api");
const std::string good_ws = quoted(workspace);
const std::string good_token = quoted("qrvagent:abc123");

TEST(ParseConnectionCode, EachDefectHasItsMessage) {
    const std::string missing = "Copy the whole code from Quorvin Web.";
    const struct {
        std::string code;
        std::string message;
    } cases[] = {
        {"", "Paste the connection code first."},
        {" \n\t ", "Paste the connection code first."},
        {"{\n  \"apiBaseUrl\": x\n}",
         "That is not valid JSON (line 2, column 17). Copy the whole code, braces included."},
        {"  {\"a\":1} }",
         "That is not valid JSON (line 1, column 9). Copy the whole code, "
         "braces included."},
        {"[1, 2]", "The code must be a JSON object starting with `{`."},
        {"\"qrvagent:abc\"", "The code must be a JSON object starting with `{`."},
        {R"({"workspaceId":12,"token":null})", "The code is missing `apiBaseUrl`. " + missing},
        {code(good_url, "12", good_token), "`workspaceId` must be text in the code."},
        {code(good_url, good_ws, "null"), "The code is missing `token`. " + missing},
        {R"({"apiBaseUrl":"https://q.test/api","workspaceId":")" + std::string(workspace) + R"("})",
         "The code is missing `token`. " + missing},
        {code(quoted(" \t"), good_ws, good_token), "`apiBaseUrl` is empty in the code."},
        {code(good_url, good_ws, "[\"qrvagent:x\"]"), "`token` must be text in the code."},
        {code(quoted("HTTPS://q.test/api"), good_ws, good_token),
         "`apiBaseUrl` must start with http:// or https://."},
        {code(quoted("ftp://q.test/api"), good_ws, good_token),
         "`apiBaseUrl` must start with http:// or https://."},
        {code(quoted("https://q.test/v1"), good_ws, good_token),
         "`apiBaseUrl` must end with /api — every agent route is mounted under it."},
        {code(quoted("https://q.test/api/v1/"), good_ws, good_token),
         "`apiBaseUrl` must end with /api — every agent route is mounted under it."},
        {code(good_url, quoted("3b7e1a529c4d4f7a8e216d0b5c9a1f30"), good_token),
         "`workspaceId` is not a valid UUID."},
        {code(good_url, quoted("3b7e1a52-9c4d-4f7a-8e21-6d0b5c9a1f3"), good_token),
         "`workspaceId` is not a valid UUID."},
        {code(good_url, quoted("3b7e1a52-9c4d-4f7a-8e21-6d0b5c9a1f30-1"), good_token),
         "`workspaceId` is not a valid UUID."},
        {code(good_url, quoted("3b7e1a52-9c4d-4f7a-8e21-6d0b5c9a1fzz"), good_token),
         "`workspaceId` is not a valid UUID."},
        {code(good_url, quoted("3b7e1a52-9c4d4-f7a-8e21-6d0b5c9a1f30"), good_token),
         "`workspaceId` is not a valid UUID."},
        {code(good_url, good_ws, quoted(" qrvagent: ")),
         "`token` must be the full bearer, starting with qrvagent:"},
        {code(good_url, good_ws, quoted("QRVAGENT:abc")),
         "`token` must be the full bearer, starting with qrvagent:"},
        {code(good_url, good_ws, quoted("Bearer qrvagent:abc")),
         "`token` must be the full bearer, starting with qrvagent:"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_connection_code(c.code);
        ASSERT_FALSE(parsed) << c.code;
        EXPECT_EQ(parsed.error().message(), c.message) << c.code;
    }
}

// A number beyond what a double holds is a syntax error like any other, not a crash.
TEST(ParseConnectionCode, NumbersOutOfRangeAreInvalidJson) {
    for (const char* pasted : {"1e400", "{\"token\": -7777e7777777777777777388}"}) {
        const auto parsed = parse_connection_code(pasted);
        ASSERT_FALSE(parsed) << pasted;
        EXPECT_TRUE(parsed.error().message().starts_with("That is not valid JSON (line 1, column "))
            << parsed.error().message();
    }
}

TEST(ParseConnectionCode, AcceptsAndNormalisesGoodCodes) {
    const struct {
        std::string code;
        const char* url;
        const char* workspace_id;
    } cases[] = {
        {code(quoted("https://q.test/api/"), good_ws, good_token), "https://q.test/api", workspace},
        {code(quoted(" http://localhost:8080/api/// "),
              quoted("  3B7E1A52-9C4D-4F7A-8E21-6D0B5C9A1F30 "), quoted(" qrvagent:abc123\n")),
         "http://localhost:8080/api", "3B7E1A52-9C4D-4F7A-8E21-6D0B5C9A1F30"},
        {"\n  " + std::string(R"({"extra":true,"token":"qrvagent:abc123","workspaceId":")") +
             workspace + R"(","apiBaseUrl":"https://q.test/api"}  )",
         "https://q.test/api", workspace},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_connection_code(c.code);
        ASSERT_TRUE(parsed) << c.code << ": " << parsed.error().message();
        EXPECT_EQ(parsed->api_base_url, c.url);
        EXPECT_EQ(parsed->workspace_id, c.workspace_id);
        EXPECT_EQ(parsed->token, "qrvagent:abc123");
    }
}

TEST(AgentKeyPrefix, IsALowerCaseWordAndAColon) {
    EXPECT_EQ(agent_key_prefix.size(), 9u);
    EXPECT_TRUE(agent_key_prefix.ends_with(':'));
    for (const char c : agent_key_prefix.substr(0, 8))
        EXPECT_TRUE(c >= 'a' && c <= 'z') << c;
}

// Import with every target replaced by a fake that records what happened.
struct ImportFixture : ::testing::Test {
    std::vector<std::string> calls;
    std::optional<std::string> stored_token;
    AgentSettings current = default_settings();
    std::optional<AgentSettings> saved;
    std::optional<Error> store_error, load_error, save_error;

    PairingTargets targets() {
        return {
            .store_token = [this](std::string_view token) -> Status {
                calls.push_back("store");
                if (store_error)
                    return std::unexpected(*store_error);
                stored_token = std::string(token);
                return {};
            },
            .update_settings = [this](const SettingsChange& change) -> Status {
                calls.push_back("load");
                if (load_error)
                    return std::unexpected(*load_error);
                AgentSettings s = current;
                if (auto changed = change(s); !changed)
                    return changed;
                calls.push_back("save");
                if (save_error)
                    return std::unexpected(*save_error);
                saved = s;
                return {};
            },
            .startup_line = [this](std::string_view line) { calls.emplace_back(line); },
        };
    }
    Result<Json> import(const std::string& ws = workspace) {
        return cmd_import_connection_code(
            code(quoted("https://q.test/api/"), quoted(ws), good_token), targets());
    }
    void with_defaults(std::optional<std::string> workspace_id) {
        current.workspace_id = std::move(workspace_id);
        current.default_project_id = "p1";
        current.default_task_id = "t1";
        current.default_description = "writing";
        current.default_billable = true;
        current.language = "ja";
    }
};

TEST_F(ImportFixture, StoresTheTokenThenPointsTheSettingsAtTheWorkspace) {
    with_defaults(std::nullopt);
    const auto answer = import();
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(calls,
              (std::vector<std::string>{"store", "load", "save", "connection_code.imported"}));
    EXPECT_EQ(stored_token, "qrvagent:abc123");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->api_base_url, "https://q.test/api");
    EXPECT_EQ(saved->workspace_id, workspace);
    // A new workspace (none before) clears the per-workspace defaults, nothing else.
    EXPECT_EQ(saved->default_project_id, std::nullopt);
    EXPECT_EQ(saved->default_task_id, std::nullopt);
    EXPECT_EQ(saved->default_description, std::nullopt);
    EXPECT_TRUE(saved->default_billable);
    EXPECT_EQ(saved->language, "ja");
}

TEST_F(ImportFixture, TheSameWorkspaceKeepsItsDefaults) {
    with_defaults(workspace);
    ASSERT_TRUE(import());
    EXPECT_EQ(saved->default_project_id, "p1");
    EXPECT_EQ(saved->default_task_id, "t1");
    EXPECT_EQ(saved->default_description, "writing");
}

TEST_F(ImportFixture, AnotherWorkspaceEvenByLetterCaseClearsThem) {
    with_defaults(workspace);
    ASSERT_TRUE(import("3B7E1A52-9C4D-4F7A-8E21-6D0B5C9A1F30"));
    EXPECT_EQ(saved->workspace_id, "3B7E1A52-9C4D-4F7A-8E21-6D0B5C9A1F30");
    EXPECT_EQ(saved->default_project_id, std::nullopt);
    EXPECT_EQ(saved->default_task_id, std::nullopt);
}

TEST_F(ImportFixture, ABadCodeChangesNothing) {
    EXPECT_EQ(cmd_import_connection_code("[]", targets()).error().message(),
              "The code must be a JSON object starting with `{`.");
    EXPECT_TRUE(calls.empty());
}

TEST_F(ImportFixture, KeyringFailureStopsBeforeTheSettings) {
    store_error = Error("storing token in keyring");
    EXPECT_EQ(import().error().message(), "could not store the token: storing token in keyring");
    EXPECT_EQ(calls, std::vector<std::string>{"store"});
}

TEST_F(ImportFixture, SettingsFailuresLeaveTheTokenStored) {
    load_error = Error("parsing /home/u/.config/desktop-agent/settings.json");
    EXPECT_EQ(import().error().message(), "parsing /home/u/.config/desktop-agent/settings.json");
    EXPECT_EQ(calls, (std::vector<std::string>{"store", "load"}));
    EXPECT_EQ(stored_token, "qrvagent:abc123");

    calls.clear();
    load_error.reset();
    save_error = Error("renaming to /home/u/.config/desktop-agent/settings.json");
    EXPECT_EQ(import().error().message(),
              "renaming to /home/u/.config/desktop-agent/settings.json");
    EXPECT_EQ(calls, (std::vector<std::string>{"store", "load", "save"}));
}

}  // namespace
}  // namespace quorvin
