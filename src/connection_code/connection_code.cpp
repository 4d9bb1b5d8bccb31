#include "connection_code/connection_code.hpp"

#include <fmt/format.h>

#include <array>

#include "connection_code/agent_key.hpp"
#include "core/startup_log.hpp"
#include "core/text.hpp"
#include "token_store/token_store.hpp"

namespace quorvin {
namespace {

constexpr std::string_view api_suffix = "/api";

// Line and column (both from 1) of the byte the parser stopped at.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t byte) {
    const std::size_t offset = byte == 0 ? 0 : std::min(byte, text.size()) - 1;
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return {line, offset - line_start + 1};
}

// Where the parser stops, without building anything. A number too large for a double stops it
// like any syntax error, where the plain parser would throw another kind of exception for it.
struct SyntaxCheck final : nlohmann::json_sax<Json> {
    std::size_t stopped_at = 0;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&, const Json::exception&) override {
        stopped_at = position;
        return false;
    }
};

Result<std::string> required_text(const Json& code, const char* member) {
    const auto it = code.find(member);
    if (it == code.end() || it->is_null())
        return fail("The code is missing `{}`. Copy the whole code from Quorvin Web.", member);
    if (!it->is_string())
        return fail("`{}` must be text in the code.", member);
    const auto trimmed = text::trim(it->get_ref<const std::string&>());
    if (trimmed.empty())
        return fail("`{}` is empty in the code.", member);
    return std::string(trimmed);
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool is_canonical_uuid(std::string_view text) {
    constexpr std::array<std::size_t, 5> groups{8, 4, 4, 4, 12};
    std::size_t pos = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g > 0) {
            if (pos >= text.size() || text[pos] != '-')
                return false;
            ++pos;
        }
        for (std::size_t i = 0; i < groups[g]; ++i, ++pos) {
            if (pos >= text.size() || !is_hex(text[pos]))
                return false;
        }
    }
    return pos == text.size();
}

Result<ConnectionCode> parse_connection_code(std::string_view raw) {
    const std::string_view code = text::trim(raw);
    if (code.empty())
        return fail("Paste the connection code first.");
    SyntaxCheck check;
    if (!Json::sax_parse(code.begin(), code.end(), &check)) {
        const auto [line, column] = line_and_column(code, check.stopped_at);
        return fail(
            "That is not valid JSON (line {}, column {}). Copy the whole code, braces included.",
            line, column);
    }
    const Json json = Json::parse(code.begin(), code.end());
    if (!json.is_object())
        return fail("The code must be a JSON object starting with `{`.");

    ConnectionCode parsed;
    for (auto [member, target] :
         {std::pair{"apiBaseUrl", &parsed.api_base_url},
          std::pair{"workspaceId", &parsed.workspace_id}, std::pair{"token", &parsed.token}}) {
        auto value = required_text(json, member);
        if (!value)
            return fail(std::move(value.error()));
        *target = std::move(*value);
    }

    std::string& url = parsed.api_base_url;
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return fail("`apiBaseUrl` must start with http:// or https://.");
    while (url.ends_with('/'))
        url.pop_back();
    if (!url.ends_with(api_suffix)) {
        return fail("`apiBaseUrl` must end with {} — every agent route is mounted under it.",
                    api_suffix);
    }
    if (!is_canonical_uuid(parsed.workspace_id))
        return fail("`workspaceId` is not a valid UUID.");
    if (!parsed.token.starts_with(agent_key_prefix) || parsed.token == agent_key_prefix)
        return fail("`token` must be the full bearer, starting with {}", agent_key_prefix);
    return parsed;
}

PairingTargets real_pairing_targets(const SettingsStore& settings, SecretBackend& secrets) {
    return {
        .store_token = [&secrets](std::string_view token) { return store_token(token, secrets); },
        .update_settings =
            [&settings](const SettingsChange& change) { return settings.update(change); },
        .startup_line = [](std::string_view line) { append_startup_line(line); },
    };
}

Result<Json> cmd_import_connection_code(std::string_view raw, const PairingTargets& targets) {
    auto code = parse_connection_code(raw);
    if (!code)
        return fail(std::move(code.error()));
    if (auto stored = targets.store_token(code->token); !stored)
        return fail("could not store the token: {}", stored.error().message());
    auto saved = targets.update_settings([&](AgentSettings& settings) -> Status {
        if (settings.workspace_id != code->workspace_id) {
            settings.default_project_id.reset();
            settings.default_task_id.reset();
            settings.default_description.reset();
        }
        settings.api_base_url = code->api_base_url;
        settings.workspace_id = code->workspace_id;
        return {};
    });
    if (!saved)
        return fail(std::move(saved.error()));
    targets.startup_line("connection_code.imported");
    return Json(nullptr);
}

}  // namespace quorvin
