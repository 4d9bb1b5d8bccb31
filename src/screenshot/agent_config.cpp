#include "screenshot/agent_config.hpp"

#include <limits>

#include "core/json.hpp"

namespace quorvin::screenshot {
namespace {

const char* type_name(const Json& value) {
    return value.is_null() ? "null" : value.type_name();
}

Error invalid(std::string_view key, const Json& value, std::string_view expected) {
    return Error(
        fmt::format("invalid type for `{}`: {}, expected {}", key, type_name(value), expected));
}

Result<bool> boolean(const Json& value, std::string_view key) {
    if (!value.is_boolean())
        return std::unexpected(invalid(key, value, "a boolean"));
    return value.get<bool>();
}

// A JSON integer within 0..max (not a float, not negative).
Result<std::uint64_t> unsigned_integer(const Json& value, std::string_view key, std::uint64_t max) {
    if (value.is_number_integer() && value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= max)
            return n;
        return fail("invalid value for `{}`: {}, expected an integer from 0 to {}", key, n, max);
    }
    if (value.is_number_integer())
        return fail("invalid value for `{}`: {}, expected an integer from 0 to {}", key,
                    value.get<std::int64_t>(), max);
    return std::unexpected(invalid(key, value, "an unsigned integer"));
}

Result<std::vector<std::string>> strings(const Json& value, std::string_view key) {
    if (!value.is_array())
        return std::unexpected(invalid(key, value, "an array of strings"));
    std::vector<std::string> out;
    for (const Json& item : value) {
        if (!item.is_string())
            return std::unexpected(invalid(key, item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<AgentScreenshotConfig> decode(const Json& object) {
    if (!object.is_object())
        return std::unexpected(invalid("agent-config", object, "an object"));
    for (const char* required : {"enabled", "intervalSeconds", "jpegQuality", "captureAllMonitors",
                                 "onlyWhileTimerRunning"})
        if (!object.contains(required))
            return fail("missing field `{}`", required);

    AgentScreenshotConfig config;
    Status ok;
    auto take = [&](auto result, auto& into) {
        if (!ok)
            return;
        if (!result)
            ok = std::unexpected(result.error());
        else
            into = static_cast<std::remove_reference_t<decltype(into)>>(*result);
    };
    take(boolean(object.at("enabled"), "enabled"), config.enabled);
    take(unsigned_integer(object.at("intervalSeconds"), "intervalSeconds",
                          std::numeric_limits<std::uint64_t>::max()),
         config.interval_seconds);
    take(unsigned_integer(object.at("jpegQuality"), "jpegQuality", 255), config.jpeg_quality);
    take(boolean(object.at("captureAllMonitors"), "captureAllMonitors"),
         config.capture_all_monitors);
    take(boolean(object.at("onlyWhileTimerRunning"), "onlyWhileTimerRunning"),
         config.only_while_timer_running);
    if (object.contains("excludedApps"))
        take(strings(object.at("excludedApps"), "excludedApps"), config.excluded_apps);
    if (object.contains("notificationEnabled"))
        take(boolean(object.at("notificationEnabled"), "notificationEnabled"),
             config.notification_enabled);
    if (object.contains("blur"))
        take(boolean(object.at("blur"), "blur"), config.blur);
    if (!ok)
        return std::unexpected(ok.error());
    return config;
}

}  // namespace

Result<AgentScreenshotConfig> parse_agent_screenshot_config(std::string_view body) {
    auto json = parse_json_strict(body);
    if (!json)
        return std::unexpected(json.error());
    return decode(*json);
}

Result<AgentScreenshotConfig> fetch_agent_config(HttpTransport& client, const ApiContext& context) {
    const std::string what = fmt::format("GET {}", agent_config_path);
    auto response = client.send(
        api_request(RequestKind::authenticated_read, context, agent_config_path, std::nullopt));
    if (!response)
        return std::unexpected(std::move(response.error()).context(what));
    if (!response->success())
        return fail(
            Error(fmt::format("{} returned HTTP {}", what, response->status), response->status));
    if (response->body_error)
        return std::unexpected(response->body_error->context("parsing agent-config JSON"));
    return with_context(parse_agent_screenshot_config(response->body), "parsing agent-config JSON");
}

}  // namespace quorvin::screenshot
